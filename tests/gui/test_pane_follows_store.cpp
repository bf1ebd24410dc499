// The detail pane never outlives its article: a clear or a delete from elsewhere empties it, a
// memo saved for a missing article says so, and a filter or search that drops the article shown
// stores a changed memo first.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "data_management_dialog.h"
#include "detail_pane.h"
#include "highlight_label.h"
#include "main_window.h"
#include "support_articles.h"

using norta::gui::DetailPane;
using norta::gui::MainWindow;
using norta::testing::find;
using norta::testing::row_of;
using norta::testing::shown_in_pane;
using norta::testing::stored_article;
using norta::testing::WindowFixture;

namespace {

void pick(MainWindow& w, qint64 id) {
  find<QTreeView>(w, "article_list")
      ->selectionModel()
      ->setCurrentIndex(row_of(w, id),
                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QPlainTextEdit* memo_box(const MainWindow& w) {
  return find<QPlainTextEdit>(w, "detail_memo");
}

QString pane_title(const MainWindow& w) {
  return find<norta::gui::HighlightLabel>(w, "detail_title")->text();
}

}  // namespace

class PaneFollowsStoreTest final : public QObject {
  Q_OBJECT

 private slots:
  void a_clear_empties_the_pane() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    pick(w, 1);
    QCOMPARE(shown_in_pane(w), 1);
    w.findChild<QPushButton*>(QStringLiteral("data_management_button"))->click();
    auto* d = w.findChild<norta::gui::DataManagementDialog*>();
    QVERIFY(d);
    f.prompts.yes_no_answers = {true};
    d->findChild<QPushButton*>(QStringLiteral("clearButton"))->click();
    QCOMPARE(shown_in_pane(w), 0);
    QCOMPARE(pane_title(w), QString::fromUtf8(DetailPane::EMPTY_TITLE));
    QVERIFY(!find<QPushButton>(w, "detail_open")->isEnabled());
  }

  // Deleted by another program while shown: the save tells the user, hands the typed memo back
  // in the box's text, and the pane empties.
  void a_save_on_a_missing_article_says_so() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    pick(w, 3);
    memo_box(w)->setPlainText(QStringLiteral("取引先に確認する"));
    QVERIFY(norta::db::delete_article(f.store, 3));
    find<QPushButton>(w, "detail_save")->click();
    QTRY_COMPARE(f.prompts.count(QStringLiteral("warning")), 1);
    QCOMPARE(f.prompts.last()->title, QStringLiteral("メモを保存できませんでした"));
    QVERIFY(f.prompts.last()->text.startsWith(
        QStringLiteral("この情報はすでに削除されているため、メモを保存できませんでした。")));
    QVERIFY(f.prompts.last()->text.endsWith(QStringLiteral("取引先に確認する")));
    QCOMPARE(shown_in_pane(w), 0);
  }

  // A changed memo is stored before the rows are read again: a search for its words finds the
  // article and the pane keeps it; a filter that leaves it out empties the pane.
  void a_filter_or_search_change_saves_the_memo_first() {
    struct Case {
      const char* name;
      const char* search;
      const char* status;
      bool kept;
    };
    const Case cases[] = {
        {"search for the new memo", "要確認メモ", "すべて", true},
        {"status filter leaves it out", "", "確認済み", false},
        {"search leaves it out", "存在しない語", "すべて", false},
    };
    for (const Case& c : cases) {
      WindowFixture f;
      norta::testing::seed_twelve(f.store);
      MainWindow& w = f.open();
      pick(w, 1);  // 未読
      memo_box(w)->setPlainText(QStringLiteral("  要確認メモ  "));
      find<QComboBox>(w, "filter_status")->setCurrentText(QString::fromUtf8(c.status));
      find<QLineEdit>(w, "search")->setText(QString::fromUtf8(c.search));
      QTest::qWait(300);  // the search waits for the typing to pause
      QVERIFY2(stored_article(f.store, 1).user_memo.value_or("") == "要確認メモ", c.name);
      QVERIFY2((shown_in_pane(w) == 1) == c.kept, c.name);
      if (!c.kept) QVERIFY2(memo_box(w)->toPlainText().isEmpty(), c.name);
    }
  }
};

QTEST_MAIN(PaneFollowsStoreTest)
#include "test_pane_follows_store.moc"
