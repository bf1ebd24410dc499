// Two members' windows over one team store: what one changes shows in the other within a
// second with who changed it, a memo written meanwhile by both is never lost, and a second
// update run waits for the team's first.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <string>

#include "article_list.h"
#include "article_list_model.h"
#include "db/team_store.h"
#include "main_window.h"
#include "support/pg_cluster.h"
#include "support_articles.h"

using norta::gui::MainWindow;
using norta::testing::find;
using norta::testing::make_article;
using norta::testing::PgCluster;
using norta::testing::row_of;
using norta::testing::stored_article;

namespace {

namespace db = norta::db;

// One member's computer: its own folder and connection, and a window selecting `article`.
struct Member {
  // Each member gets a folder of its own, so the two windows share only the team database.
  norta::testing::TempDir dir;
  db::Store store;
  norta::testing::ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;

  Member(const std::string& address, const std::string& name) {
    auto team = std::make_shared<db::TeamStore>(address);
    team->set_member(name);
    // The store pairs this member's own folder with the team connection; the member name set just
    // before is what the other window later shows as the one who changed a status.
    store = db::Store{dir.path(), std::nullopt, std::move(team)};
    // Both members run this against the same database, so the second call meets one the first has
    // already set up.
    db::initialize_db(store);
  }
  void open(qint64 article) {
    // Each window gets its member's own scripted prompts, so a question asked in one window is
    // answered only from that member's queue.
    window = std::make_unique<MainWindow>(norta::gui::MainWindowDeps{store, dir.path(), &prompts});
    window->resize(1100, 700);
    window->show();
    // ClearAndSelect with Rows leaves `article` as the only selected row, so the status changes
    // and memo saves below act on it alone.
    list()->selectionModel()->setCurrentIndex(
        row_of(*window, article), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  QTreeView* list() const { return find<QTreeView>(*window, "article_list"); }
  // Reads the list as shown rather than the store, so callers poll it with QTRY because the other
  // window catches up later.
  QString shown_status(qint64 id) const {
    return row_of(*window, id)
        .siblingAtColumn(norta::gui::ArticleListModel::status)
        .data()
        .toString();
  }
  QString pane_status() const { return find<QLabel>(*window, "detail_status")->text(); }
  QPlainTextEdit* memo() const { return find<QPlainTextEdit>(*window, "detail_memo"); }
  void save_memo(const QString& text) {
    memo()->setPlainText(text);
    QTest::mouseClick(find<QPushButton>(*window, "detail_save"), Qt::LeftButton);
  }
};

struct Team {
  std::string address;
  std::unique_ptr<Member> yamada;
  std::unique_ptr<Member> suzuki;
  // The id of whichever article fetch_articles lists first; both windows select it.
  qint64 first = 0;

  Team() {
    PgCluster& cluster = PgCluster::shared();
    // A fresh database on the shared cluster, so no rows or leases from another test are seen.
    address = cluster.address(cluster.fresh_database());
    yamada = std::make_unique<Member>(address, "yamada");
    suzuki = std::make_unique<Member>(address, "suzuki");
    // Only yamada writes the articles; suzuki sees them through the shared database.
    db::upsert_articles(
        yamada->store,
        {make_article("https://example.go.jp/1", "景品表示法の告示", 2, "2026-01-10"),
         make_article("https://example.go.jp/2", "下請法の運用基準", 1, "2026-01-09")});
    first = db::fetch_articles(yamada->store).front().id;
    yamada->open(first);
    suzuki->open(first);
  }
};

}  // namespace

class TeamTogetherTest final : public QObject {
  Q_OBJECT

 private slots:
  void status_changes_converge_and_say_who() {
    Team t;
    t.yamada->window->article_list()->change_selected_status(QStringLiteral("確認済み"));
    // suzuki does nothing itself here: the change must reach its list within 1000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(t.suzuki->shown_status(t.first), QStringLiteral("確認済み"), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(
        t.suzuki->pane_status().startsWith(QStringLiteral("確認済み — yamada（")), 1000);
    // No waiting: the window that made the change already shows it and its author.
    QVERIFY(t.yamada->pane_status().startsWith(QStringLiteral("確認済み — yamada（")));

    t.suzuki->window->article_list()->change_selected_status(QStringLiteral("保留"));
    QTRY_COMPARE_WITH_TIMEOUT(t.yamada->shown_status(t.first), QStringLiteral("保留"), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(t.yamada->pane_status().startsWith(QStringLiteral("保留 — suzuki（")),
                             1000);
    const db::Article stored = stored_article(t.yamada->store, t.first);
    QCOMPARE(stored.status.value_or(""), std::string("保留"));
    // The store keeps the latest writer, suzuki, not the first one.
    QCOMPARE(stored.status_by.value_or(""), std::string("suzuki"));
  }

  void a_memo_written_meanwhile_is_shown_not_lost() {
    // `replace` is suzuki's answer to the question about the memo saved meanwhile: false keeps
    // yamada's, true writes suzuki's over it.
    for (const bool replace : {false, true}) {
      Team t;
      // suzuki starts typing on the memo as read, empty; yamada saves one meanwhile.
      t.suzuki->memo()->setPlainText(QStringLiteral("対応不要と判断"));
      t.yamada->save_memo(QStringLiteral("法務部で確認中"));
      QCOMPARE(stored_article(t.yamada->store, t.first).user_memo.value_or(""),
               std::string("法務部で確認中"));
      // The answer is queued before the click because the question is asked during the save.
      t.suzuki->prompts.yes_no_answers.push_back(replace);
      QTest::mouseClick(find<QPushButton>(*t.suzuki->window, "detail_save"), Qt::LeftButton);
      QTRY_COMPARE(t.suzuki->prompts.count(QStringLiteral("ask_yes_no")), 1);
      const auto* asked = t.suzuki->prompts.last(QStringLiteral("ask_yes_no"));
      QVERIFY(asked->text.contains(QStringLiteral("法務部で確認中")));
      QVERIFY(asked->text.contains(QStringLiteral("対応不要と判断")));
      QVERIFY(asked->text.contains(QStringLiteral("yamada")));
      // For example, with replace true the store and suzuki's editor both end with 対応不要と判断.
      const QString kept =
          replace ? QStringLiteral("対応不要と判断") : QStringLiteral("法務部で確認中");
      QTRY_COMPARE(
          QString::fromStdString(stored_article(t.yamada->store, t.first).user_memo.value_or("")),
          kept);
      QCOMPARE(t.suzuki->memo()->toPlainText(), kept);
      QCOMPARE(t.suzuki->prompts.count(QStringLiteral("warning")), 0);
    }
  }

  void a_second_run_waits_for_the_teams_first() {
    Team t;
    // The lease is taken through suzuki's store, so the info yamada gets names suzuki as the
    // holder.
    db::Store other = t.suzuki->store;
    QVERIFY(db::take_run_lease(other, db::RUN_LEASE_TTL).granted);
    QTest::mouseClick(find<QPushButton>(*t.yamada->window, "update_button"), Qt::LeftButton);
    QTRY_COMPARE(t.yamada->prompts.count(QStringLiteral("info")), 1);
    const QString told = t.yamada->prompts.last(QStringLiteral("info"))->text;
    QVERIFY2(told.startsWith(QStringLiteral("他の利用者が確認中です（suzuki、")), qPrintable(told));
    QVERIFY(told.endsWith(QStringLiteral(" 開始）")));
    // The holder's run ends: the list is read again and the status line goes back to idle.
    int reloads = 0;
    // Connected only after the info arrives, so only reloads that follow the release are counted.
    QObject::connect(t.yamada->window->article_list(), &norta::gui::ArticleList::reloaded,
                     [&reloads] { ++reloads; });
    db::release_run_lease(other);
    // Releasing the lease must lead yamada's list to be read again within 2000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(reloads >= 1, 2000);
    // With the holder gone, yamada can now take the lease itself.
    QVERIFY(db::take_run_lease(t.yamada->store, db::RUN_LEASE_TTL).granted);
  }
};

QTEST_MAIN(TeamTogetherTest)
#include "test_team_together.moc"
