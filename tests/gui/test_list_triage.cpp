// Triage from the keyboard and on many rows at once: the keys of the list, the selection after
// a status change or a delete, and the context menu over an extended selection.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "article_list_model.h"
#include "main_window.h"
#include "support_articles.h"

using norta::gui::MainWindow;
using norta::testing::find;
using norta::testing::row_of;
using norta::testing::shown_ids;
using norta::testing::shown_in_pane;
using norta::testing::stored_article;
using norta::testing::WindowFixture;

namespace {

QTreeView* list_of(const MainWindow& w) {
  return find<QTreeView>(w, "article_list");
}

// Makes the article's row the current and only selected row, as a click does.
void pick(MainWindow& w, qint64 id) {
  list_of(w)->selectionModel()->setCurrentIndex(
      row_of(w, id), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Adds the article's row to the selection, as a Ctrl+click does; it becomes the current row.
void add_to_selection(MainWindow& w, qint64 id) {
  list_of(w)->selectionModel()->setCurrentIndex(
      row_of(w, id), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QList<qint64> selected(const MainWindow& w) {
  QList<qint64> ids;
  for (const QModelIndex& index : list_of(w)->selectionModel()->selectedRows()) {
    ids << index.data(norta::gui::ArticleListModel::ROW_ID_ROLE).toLongLong();
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string status_of(const WindowFixture& f, qint64 id) {
  return stored_article(f.store, id).status.value_or("");
}

void show_focused(MainWindow& w) {
  w.resize(1280, 780);
  w.show();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  list_of(w)->setFocus();
}

}  // namespace

class ListTriageTest final : public QObject {
  Q_OBJECT

 private slots:
  void digit_keys_set_the_status_and_keep_the_row() {
    struct Case {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      const char* status;
    };
    const Case cases[] = {
        {Qt::Key_2, Qt::NoModifier, "確認済み"},      {Qt::Key_3, Qt::NoModifier, "保留"},
        {Qt::Key_4, Qt::NoModifier, "対応不要"},      {Qt::Key_1, Qt::NoModifier, "未読"},
        {Qt::Key_2, Qt::ControlModifier, "確認済み"}, {Qt::Key_3, Qt::ControlModifier, "保留"},
        {Qt::Key_4, Qt::ControlModifier, "対応不要"}, {Qt::Key_1, Qt::ControlModifier, "未読"},
        {Qt::Key_3, Qt::KeypadModifier, "保留"},
    };
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_focused(w);
    pick(w, 7);
    for (const Case& c : cases) {
      QTest::keyClick(list_of(w), c.key, c.mods);
      QCOMPARE(status_of(f, 7), std::string(c.status));
      QCOMPARE(selected(w), QList<qint64>{7});
      QCOMPARE(list_of(w)->currentIndex().row(), row_of(w, 7).row());
      QCOMPARE(shown_in_pane(w), 7);
    }
    // The next ↓ goes on from the row, not from the top.
    QTest::keyClick(list_of(w), Qt::Key_Down);
    QCOMPARE(selected(w), QList<qint64>{8});
    // 5 and Alt+2 are not triage keys; outside the list the digits are plain typing.
    QTest::keyClick(list_of(w), Qt::Key_5);
    QTest::keyClick(list_of(w), Qt::Key_2, Qt::AltModifier);
    QCOMPARE(status_of(f, 8), std::string("未読"));
    auto* search = find<QLineEdit>(w, "search");
    search->setFocus();
    QTest::keyClick(search, Qt::Key_2);
    QCOMPARE(status_of(f, 8), std::string("未読"));
    QCOMPARE(search->text(), QStringLiteral("2"));
    QVERIFY(f.prompts.calls.empty());
  }

  void enter_and_double_click_open_only_web_addresses() {
    norta::testing::UrlRecorder browser;
    WindowFixture f({norta::testing::make_article("https://example.go.jp/a", "a", 3, "2026-05-02"),
                     norta::testing::make_article("javascript:alert(1)", "b", 2, "2026-05-01")});
    MainWindow& w = f.open();
    show_focused(w);
    pick(w, 1);
    QTest::keyClick(list_of(w), Qt::Key_Return);
    QTest::keyClick(list_of(w), Qt::Key_Enter, Qt::KeypadModifier);
    // A double click is a click followed by the double-click event.
    const QPoint cell = list_of(w)->visualRect(row_of(w, 1)).center();
    QTest::mouseClick(list_of(w)->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(list_of(w)->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(browser.opened, QStringList(3, QStringLiteral("https://example.go.jp/a")));
    pick(w, 2);
    QTest::keyClick(list_of(w), Qt::Key_Return);
    QCOMPARE(browser.opened.size(), 3);
  }

  void delete_key_asks_and_the_next_row_takes_the_selection() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_focused(w);
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 6, 11, 2, 3, 7, 8, 10, 12, 4, 5, 9}));
    pick(w, 3);
    f.prompts.yes_no_answers = {false};
    QTest::keyClick(list_of(w), Qt::Key_Delete);
    QCOMPARE(f.prompts.count(QStringLiteral("ask_yes_no_warning")), 1);
    QCOMPARE(shown_ids(w).size(), 12);

    f.prompts.yes_no_answers = {true};
    QTest::keyClick(list_of(w), Qt::Key_Delete);
    QVERIFY(!shown_ids(w).contains(3));
    QCOMPARE(selected(w), QList<qint64>{7});
    QCOMPARE(shown_in_pane(w), 7);
    // The last row: the row before it takes over.
    pick(w, 9);
    f.prompts.yes_no_answers = {true};
    QTest::keyClick(list_of(w), Qt::Key_Delete);
    QCOMPARE(selected(w), QList<qint64>{5});
    QCOMPARE(shown_in_pane(w), 5);
    QCOMPARE(norta::db::count_articles(f.store).total, 10);
  }

  void f5_starts_a_check_and_ctrl_f_goes_to_the_search() {
    WindowFixture f;
    MainWindow& w = f.open();
    show_focused(w);
    auto* update = find<QPushButton>(w, "update_button");
    QVERIFY(update->isEnabled());
    QTest::keyClick(list_of(w), Qt::Key_F5);
    QVERIFY(!update->isEnabled());
    // Without a client the run ends at once as a failure: one run, one box.
    QTRY_COMPARE(f.prompts.count(QStringLiteral("error")), 1);
    QTRY_VERIFY(update->isEnabled());

    QTest::keyClick(list_of(w), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(find<QLineEdit>(w, "search")->hasFocus());
  }

  void menu_key_and_shift_f10_open_the_menu_at_the_current_row() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_focused(w);
    auto* menu = find<QMenu>(w, "article_menu");
    for (const auto& [key, mods] :
         {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers{}},
          std::pair{Qt::Key_F10, Qt::KeyboardModifiers{Qt::ShiftModifier}}}) {
      pick(w, 11);
      QTest::keyClick(list_of(w), key, mods);
      QTRY_VERIFY(menu->isVisible());
      QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("● 確認済みにする"));
      menu->hide();
    }
  }

  void many_rows_change_together_and_stay_selected() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_focused(w);
    pick(w, 1);
    add_to_selection(w, 2);
    add_to_selection(w, 8);
    // The pane shows the current row, the last one clicked.
    QCOMPARE(shown_in_pane(w), 8);

    list_of(w)->customContextMenuRequested(list_of(w)->visualRect(row_of(w, 2)).center());
    auto* menu = find<QMenu>(w, "article_menu");
    QTRY_VERIFY(menu->isVisible());
    QStringList texts;
    for (QAction* a : menu->actions().mid(0, 6)) texts << a->text();
    QCOMPARE(texts, (QStringList{"選択した 3 件を未読にする", "選択した 3 件を確認済みにする",
                                 "選択した 3 件を保留にする", "選択した 3 件を対応不要にする", "",
                                 "選択した 3 件を削除"}));
    // A right click inside the selection keeps it and makes that row current.
    QCOMPARE(selected(w), (QList<qint64>{1, 2, 8}));
    QCOMPARE(shown_in_pane(w), 2);
    menu->actions().at(3)->trigger();
    menu->hide();
    for (const qint64 id : {1, 2, 8}) QCOMPARE(status_of(f, id), std::string("対応不要"));
    QCOMPARE(status_of(f, 6), std::string("未読"));
    QCOMPARE(selected(w), (QList<qint64>{1, 2, 8}));
    // Two of the three were unread.
    QCOMPARE(find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 12件 / 全12件（未読 5件 / 全未読 5件）"));

    // Under the unread filter the changed rows leave; the row after them takes the selection.
    find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("未読"));
    QCOMPARE(shown_ids(w), (QList<qint64>{6, 3, 7, 10, 9}));
    pick(w, 6);
    add_to_selection(w, 3);
    QTest::keyClick(list_of(w), Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(shown_ids(w), (QList<qint64>{7, 10, 9}));
    QCOMPARE(selected(w), QList<qint64>{7});
    QCOMPARE(find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 3件 / 全12件（未読 3件 / 全未読 3件）"));
  }

  void many_rows_delete_after_one_question_with_the_count() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_focused(w);
    pick(w, 11);
    add_to_selection(w, 2);
    add_to_selection(w, 7);
    f.prompts.yes_no_answers = {true};
    QTest::keyClick(list_of(w), Qt::Key_Delete);
    QCOMPARE(f.prompts.count(QStringLiteral("ask_yes_no_warning")), 1);
    QVERIFY(f.prompts.last(QStringLiteral("ask_yes_no_warning"))
                ->text.startsWith(QStringLiteral("選択した 3 件の情報を一覧から削除します。\n")));
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 6, 3, 8, 10, 12, 4, 5, 9}));
    QCOMPARE(norta::db::count_articles(f.store).total, 9);
    // The row that followed the first deleted one is selected and shown.
    QCOMPARE(selected(w), QList<qint64>{3});
    QCOMPARE(shown_in_pane(w), 3);
    QCOMPARE(find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 9件 / 全9件（未読 6件 / 全未読 6件）"));
  }
};

QTEST_MAIN(ListTriageTest)
#include "test_list_triage.moc"
