// The window over a team store whose server keeps it waiting: the window goes on painting and
// closing while a write waits for a lock another program holds, keys pressed meanwhile do
// nothing, a reload asked for meanwhile runs after it, and a write the server did not commit is
// reported as failed, never as done. Rows not read yet are read while the window goes on.
#include <QLabel>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "article_list.h"
#include "article_list_model.h"
#include "db/team_store.h"
#include "main_window.h"
#include "store_wait.h"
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

// A window over a fresh team database with two articles, and a second program's connection
// to the same database that can hold a row lock.
struct TeamWindow {
  norta::testing::TempDir dir;
  db::Store store;
  std::unique_ptr<db::TeamStore> other;
  norta::testing::ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  qint64 first = 0;

  // `older` more articles, listed after the two.
  explicit TeamWindow(int older = 0) {
    PgCluster& cluster = PgCluster::shared();
    const std::string address = cluster.address(cluster.fresh_database());
    store = db::Store{dir.path(), std::nullopt, std::make_shared<db::TeamStore>(address)};
    db::initialize_db(store);
    std::vector<db::NewArticle> articles = {
        make_article("https://example.go.jp/1", "景品表示法の告示", 2, "2026-01-10"),
        make_article("https://example.go.jp/2", "下請法の運用基準", 1, "2026-01-09")};
    for (int n = 0; n < older; ++n) {
      articles.push_back(make_article("https://example.go.jp/older/" + std::to_string(n),
                                      "過去の通知 " + std::to_string(n), 1, "2025-06-01"));
    }
    db::upsert_articles(store, articles);
    first = db::fetch_articles(store).front().id;
    other = std::make_unique<db::TeamStore>(address);
    // The window's own timed store reads (the schedule's first look, the toolbar's idle text)
    // would wait behind what a test holds up on the one connection, and hold its steps.
    norta::gui::MainWindowDeps deps{store, dir.path(), &prompts};
    deps.auto_check.first_look = std::chrono::hours(1);
    window = std::make_unique<MainWindow>(std::move(deps));
    window->resize(1100, 700);
    window->show();
    find<QTimer>(*window, "restore_idle_timer")->stop();
    list()->selectionModel()->setCurrentIndex(
        row_of(*window, first), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  ~TeamWindow() { release(); }

  QTreeView* list() const { return find<QTreeView>(*window, "article_list"); }

  // The other program locks the article's row until release().
  void hold_row(qint64 id) {
    other->with([id](db::pg::Connection& conn) {
      conn.exec("BEGIN");
      conn.exec("SELECT id FROM norta.articles WHERE id = " + std::to_string(id) + " FOR UPDATE");
    });
  }
  // The other program keeps every read of the articles waiting until release().
  void lock_articles() {
    other->with([](db::pg::Connection& conn) {
      conn.exec("BEGIN");
      conn.exec("LOCK TABLE norta.articles IN ACCESS EXCLUSIVE MODE");
    });
  }
  void release() {
    other->with([](db::pg::Connection& conn) { conn.exec("ROLLBACK"); });
  }
  // How many statements of this database wait for a lock.
  std::int64_t lock_waits() {
    return other->with([](db::pg::Connection& conn) {
      return conn
          .exec(
              "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
              "AND datname = current_database()")
          .integer(0, 0);
    });
  }
  // The server ends the waiting statement, as its statement time-out does.
  void cancel_waiting_statement() {
    other->with([](db::pg::Connection& conn) {
      conn.exec(
          "SELECT pg_cancel_backend(pid) FROM pg_stat_activity "
          "WHERE wait_event_type = 'Lock' AND datname = current_database()");
    });
  }

  // Runs `step` once the window's write waits on the server.
  void while_waiting(std::function<void()> step) {
    QTimer::singleShot(0, window.get(), [this, step = std::move(step)] {
      QTRY_VERIFY_WITH_TIMEOUT(lock_waits() == 1, 10000);
      QVERIFY(norta::gui::store_waiting());
      step();
    });
  }

  QString shown_status(qint64 id) const {
    return row_of(*window, id)
        .siblingAtColumn(norta::gui::ArticleListModel::status)
        .data()
        .toString();
  }
};

// The text a row shows in the title column.
QString shown_title(const TeamWindow& f, int row) {
  const QAbstractItemModel* model = f.list()->model();
  return model->index(row, norta::gui::ArticleListModel::title).data().toString();
}

// A timer on the window's thread, and a thread that watches it: should it stop ticking for a
// second (a window that read rows itself would wait for the lock), the other program lets go,
// so the test fails rather than waits for the server's statement time-out.
class Watchdog final {
 public:
  explicit Watchdog(TeamWindow& f) : f_(f) {
    ticker_.callOnTimeout([this] { beat_ = now_ms(); });
    ticker_.start(20);
    thread_ = std::thread([this] {
      while (!done_) {
        if (now_ms() - beat_ > 1000) {
          stalled_ = true;
          f_.release();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  bool stalled() const { return stalled_; }

 private:
  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  TeamWindow& f_;
  QTimer ticker_;
  std::atomic<std::int64_t> beat_{now_ms()};
  std::atomic<bool> done_{false};
  std::atomic<bool> stalled_{false};
  std::thread thread_;
};

// Counts the paints of a widget.
class PaintCounter final : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

class TeamWindowTest final : public QObject {
  Q_OBJECT

 private slots:
  void a_write_waiting_on_the_server_leaves_the_window_live() {
    TeamWindow f;
    f.hold_row(f.first);
    PaintCounter counter;
    f.list()->viewport()->installEventFilter(&counter);
    int reloads = 0;
    QObject::connect(f.window->article_list(), &norta::gui::ArticleList::reloaded,
                     [&reloads] { ++reloads; });
    bool stepped = false;
    f.while_waiting([&] {
      // Paints go on; a key pressed meanwhile starts nothing inside the waiting change.
      counter.paints = 0;
      f.list()->viewport()->update();
      QTRY_VERIFY(counter.paints > 0);
      QTest::keyClick(f.list(), Qt::Key_3);
      QCOMPARE(f.lock_waits(), 1);
      // A reload asked for meanwhile (a run's end) waits for the change.
      f.window->article_list()->reload();
      QCOMPARE(reloads, 0);
      f.release();
      stepped = true;
    });
    f.window->article_list()->change_selected_status(QStringLiteral("確認済み"));
    QVERIFY(stepped);
    QCOMPARE(stored_article(f.store, f.first).status.value_or(""), std::string("確認済み"));
    // The list's rows are read off the window's thread: the row shows the status once read.
    QTRY_COMPARE(f.shown_status(f.first), QStringLiteral("確認済み"));
    QCOMPARE(f.prompts.count(QStringLiteral("error")), 0);
    QVERIFY(!norta::gui::store_waiting());
    QTRY_COMPARE(reloads, 1);
  }

  void a_write_the_server_did_not_commit_shows_as_failed() {
    struct Case {
      const char* name;
      std::function<void(TeamWindow&)> act;
      const char* error_title;
    };
    const Case cases[] = {
        {"status change",
         [](TeamWindow& f) {
           f.window->article_list()->change_selected_status(QStringLiteral("保留"));
         },
         "ステータスの変更エラー"},
        {"delete",
         [](TeamWindow& f) {
           f.prompts.yes_no_answers.push_back(true);
           f.window->article_list()->delete_selected_article();
         },
         "削除できませんでした"},
    };
    for (const Case& c : cases) {
      TeamWindow f;
      f.hold_row(f.first);
      f.while_waiting([&] { f.cancel_waiting_statement(); });
      c.act(f);
      f.release();
      const auto* error = f.prompts.last(QStringLiteral("error"));
      QVERIFY2(error != nullptr, c.name);
      QCOMPARE(error->title, QString::fromUtf8(c.error_title));
      // Nothing changed, neither in the store nor on the screen, and there is nothing to undo.
      QCOMPARE(stored_article(f.store, f.first).status.value_or("未読"), std::string("未読"));
      QVERIFY2(row_of(*f.window, f.first).isValid(), c.name);
      QTRY_COMPARE(f.shown_status(f.first), QStringLiteral("未読"));
      QVERIFY2(!f.window->article_list()->can_undo(), c.name);
    }
  }

  void closing_while_a_write_waits_closes_at_once() {
    TeamWindow f;
    f.hold_row(f.first);
    f.while_waiting([&] { f.window->close(); });
    f.window->article_list()->change_selected_status(QStringLiteral("確認済み"));
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->isVisible(), 2000);
    // Closing is no failure to report; the change is not shown as made either.
    QCOMPARE(f.prompts.count(QStringLiteral("error")), 0);
    QVERIFY(!f.window->article_list()->can_undo());
  }

  void rows_not_read_yet_are_read_while_the_window_goes_on() {
    TeamWindow f(450);
    QTRY_VERIFY(!shown_title(f, 0).isEmpty());
    f.lock_articles();
    {
      const Watchdog watchdog(f);
      // Rows two pages down are painted: their read waits on the server, the window does not.
      f.list()->scrollTo(f.list()->model()->index(400, 0));
      QTRY_VERIFY_WITH_TIMEOUT(f.lock_waits() == 1 || watchdog.stalled(), 5000);
      QVERIFY2(!watchdog.stalled(), "the window's thread waited for the server");
      QTest::qWait(100);
      QVERIFY(shown_title(f, 400).isEmpty());
      // A read the server ends leaves the rows empty, with no box.
      f.cancel_waiting_statement();
      QTRY_COMPARE(f.lock_waits(), 0);
      QTest::qWait(100);
      QVERIFY(shown_title(f, 400).isEmpty());
      QCOMPARE(f.prompts.count(QStringLiteral("error")), 0);
      QVERIFY2(!watchdog.stalled(), "the window's thread waited for the server");
    }
    // Read again after a pause, once the lock is gone.
    f.release();
    QTRY_VERIFY_WITH_TIMEOUT(!shown_title(f, 400).isEmpty(), 10000);
    QTRY_VERIFY(!shown_title(f, 399).isEmpty());
  }

  void the_window_goes_while_a_row_read_waits() {
    TeamWindow f(450);
    QTRY_VERIFY(!shown_title(f, 0).isEmpty());
    f.lock_articles();
    f.list()->scrollTo(f.list()->model()->index(400, 0));
    QTRY_COMPARE_WITH_TIMEOUT(f.lock_waits(), 1, 5000);
    f.window->close();
    f.window.reset();
    // The read ends and finds no list to hand its rows to.
    f.release();
    QTRY_COMPARE(f.lock_waits(), 0);
    QTest::qWait(200);
  }
};

QTEST_MAIN(TeamWindowTest)
#include "test_team_window.moc"
