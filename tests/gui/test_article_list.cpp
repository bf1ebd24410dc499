// The article list: filters and counts, the empty state, sorting, the context menu, status
// changes and deletes.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include "article_list_model.h"
#include "detail_pane.h"
#include "main_window.h"
#include "support_articles.h"

using norta::gui::ArticleListModel;
using norta::gui::MainWindow;
using norta::testing::row_of;
using norta::testing::shown_ids;
using norta::testing::WindowFixture;

namespace {

QStringList styles_of(const QModelIndex& index) {
  return index.data(ArticleListModel::StylesRole).toStringList();
}

QStringList column_texts(const MainWindow& w, int column) {
  QStringList texts;
  const auto* model = w._tree->model();
  for (int r = 0; r < model->rowCount(); ++r) texts << model->index(r, column).data().toString();
  return texts;
}

void select_row(MainWindow& w, qint64 id) {
  const QModelIndex index = row_of(w, id);
  QVERIFY(index.isValid());
  w._tree->selectionModel()->select(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void right_click(MainWindow& w, const QPoint& pos) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, w._tree->viewport()->mapToGlobal(pos));
  QApplication::sendEvent(w._tree->viewport(), &event);
}

QStringList menu_texts(const MainWindow& w) {
  QStringList texts;
  for (QAction* action : w._context_menu->actions()) texts << action->text();
  return texts;
}

}  // namespace

class ArticleListTest final : public QObject {
  Q_OBJECT

 private slots:
  void empty_store_shows_the_empty_state_row() {
    WindowFixture f;
    MainWindow& w = f.open();
    QCOMPARE(w._tree->model()->rowCount(), 1);
    const QModelIndex row = w._tree->model()->index(0, 0);
    QCOMPARE(row.data(ArticleListModel::RowIdRole).toString(), QStringLiteral("empty"));
    QCOMPARE(styles_of(row), QStringList{QStringLiteral("empty_state")});
    const QStringList cells = [&] {
      QStringList c;
      for (int col = 0; col < ArticleListModel::column_count; ++col) {
        c << w._tree->model()->index(0, col).data().toString();
      }
      return c;
    }();
    QCOMPARE(cells, (QStringList{"", "", "", "", QString::fromUtf8(MainWindow::EMPTY_STATE_TEXT),
                                 "", ""}));
    QCOMPARE(w._count_var->text(), QStringLiteral("表示 0件 / 全0件 — 更新確認を押してください"));
  }

  void filters_and_counts() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    QCOMPARE(w._count_var->text(), QStringLiteral("表示 12件 / 全12件（未読 7件 / 全未読 7件）"));
    // Store order: importance first, then the newest date.
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 6, 11, 2, 3, 7, 8, 10, 12, 4, 5, 9}));

    QStringList sources;
    for (int i = 0; i < w._source_combo->count(); ++i) sources << w._source_combo->itemText(i);
    QCOMPARE(sources, (QStringList{"すべて", "個人情報保護委員会", "公正取引委員会", "国税庁",
                                   "法務省", "消費者庁"}));

    w._source_combo->setCurrentText(QStringLiteral("消費者庁"));
    QCOMPARE(w._count_var->text(), QStringLiteral("表示 5件 / 全12件（未読 2件 / 全未読 7件）"));
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 2, 3, 4, 5}));

    w._hide_low->setChecked(true);
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 2, 3}));
    w._filter_importance->setCurrentText(QStringLiteral("低"));
    // Nothing matches: the same empty row, and the true total.
    QCOMPARE(w._tree->model()->rowCount(), 1);
    QCOMPARE(w._tree->model()->index(0, 0).data(ArticleListModel::RowIdRole).toString(),
             QStringLiteral("empty"));
    QCOMPARE(w._count_var->text(), QStringLiteral("表示 0件 / 全12件 — フィルター条件に一致なし"));

    w._hide_low->setChecked(false);
    w._source_combo->setCurrentText(QStringLiteral("すべて"));
    w._filter_importance->setCurrentText(QStringLiteral("すべて"));
    w._filter_status->setCurrentText(QStringLiteral("保留"));
    QCOMPARE(shown_ids(w), (QList<qint64>{12, 4}));
    w._filter_status->setCurrentText(QStringLiteral("すべて"));
    w._filter_source_type->setCurrentText(QStringLiteral("その他"));
    QCOMPARE(w._tree->model()->rowCount(), 1);  // every seeded article is 省庁RSS
    QVERIFY(f.prompts.calls.empty());
  }

  void cells_and_row_styles() {
    WindowFixture f;
    auto plain = norta::testing::make_article("https://example.go.jp/x", "<b>太字</b><img src=x>",
                                              5, "2026-05-01");
    plain.hit_keywords = "景品表示法, ステマ";
    norta::db::upsert_articles(
        f.store,
        {norta::testing::make_article("https://example.go.jp/a", "高", 3, "2026-05-03"),
         norta::testing::make_article("https://example.go.jp/b", "低", 1, "2026-05-02"), plain});
    norta::db::update_article_status(f.store, 2, "確認済み");
    MainWindow& w = f.open();
    // Importance 5 sorts after 3 in the store, shows the medium mark, and takes the low colour.
    QCOMPARE(shown_ids(w), (QList<qint64>{3, 1, 2}));
    const auto* model = w._tree->model();
    QCOMPARE(model->index(0, ArticleListModel::importance).data().toString(),
             QStringLiteral("■中"));
    QCOMPARE(model->index(0, ArticleListModel::title).data().toString(),
             QStringLiteral("<b>太字</b><img src=x>"));
    QCOMPARE(model->index(0, ArticleListModel::keywords).data().toString(),
             QStringLiteral("景品表示法, ステマ"));
    QCOMPARE(model->index(0, ArticleListModel::date).data().toString(),
             QStringLiteral("2026-05-01"));
    QCOMPARE(model->index(0, ArticleListModel::status).data().toString(), QStringLiteral("未読"));
    QCOMPARE(styles_of(model->index(0, 0)), (QStringList{"imp_low", "st_unread"}));
    QCOMPARE(styles_of(model->index(1, 0)), (QStringList{"imp_high", "st_unread", "row_odd"}));
    QCOMPARE(styles_of(model->index(2, 0)), (QStringList{"imp_low"}));
    QCOMPARE(model->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor("#DC2626"));
    QCOMPARE(model->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor("#F0F4FF"));
    QVERIFY(model->index(1, 0).data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(!model->index(2, 0).data(Qt::FontRole).isValid());
  }

  void importance_sort_and_its_reversal() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    w.resize(1280, 780);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QHeaderView* heading = w._tree->header();
    const QPoint importance_heading(heading->sectionViewportPosition(0) + 10,
                                    heading->height() / 2);

    QTest::mouseClick(heading->viewport(), Qt::LeftButton, {}, importance_heading);
    // Code-point order of the marks, then ids compared as text ("10" before "2").
    QCOMPARE(shown_ids(w), (QList<qint64>{10, 12, 2, 3, 7, 8, 1, 11, 6, 4, 5, 9}));
    QCOMPARE(column_texts(w, 0).first(), QStringLiteral("■中"));
    // Rows keep the tint of their load position: id 10 was the 8th row, 12 the 9th.
    QVERIFY(styles_of(w._tree->model()->index(0, 0)).contains(QStringLiteral("row_odd")));
    QVERIFY(!styles_of(w._tree->model()->index(1, 0)).contains(QStringLiteral("row_odd")));

    QTest::mouseClick(heading->viewport(), Qt::LeftButton, {}, importance_heading);
    QCOMPARE(shown_ids(w), (QList<qint64>{9, 5, 4, 6, 11, 1, 8, 7, 3, 2, 12, 10}));

    // One flag for all columns: after one sort, another heading sorts descending.
    w._load_articles();
    w._sort_by("importance");
    w._sort_by("date");
    QCOMPARE(column_texts(w, ArticleListModel::date).first(), QStringLiteral("2026-05-14"));
    QCOMPARE(column_texts(w, ArticleListModel::date).last(), QStringLiteral("2026-05-03"));
    QVERIFY(!heading->isSortIndicatorShown());
  }

  void titles_sort_by_code_point_not_utf16_unit() {
    WindowFixture f;
    norta::db::upsert_articles(
        f.store, {norta::testing::make_article("https://e.jp/1", "𠮷野家の件", 2, "2026-05-01"),
                  norta::testing::make_article("https://e.jp/2", "Ａ社の届出", 2, "2026-05-01"),
                  norta::testing::make_article("https://e.jp/3", "😀の件", 2, "2026-05-01"),
                  norta::testing::make_article("https://e.jp/4", "ｚ", 2, "2026-05-01")});
    MainWindow& w = f.open();
    w._sort_by("title");
    QCOMPARE(column_texts(w, ArticleListModel::title),
             (QStringList{"Ａ社の届出", "ｚ", "😀の件", "𠮷野家の件"}));
  }

  void right_click_selects_and_marks_the_status() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    w.resize(1280, 780);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const QRect rect = w._tree->visualRect(row_of(w, 11));
    right_click(w, rect.center());
    QVERIFY(w._context_menu->isVisible());
    QCOMPARE(menu_texts(w), (QStringList{"  未読にする", "● 確認済みにする", "  保留にする",
                                         "  対応不要にする", "", "この情報を削除"}));
    QCOMPARE(w._tree->selectionModel()->selectedRows().value(0), row_of(w, 11));
    QVERIFY(w._detail->_article);
    QCOMPARE(w._detail->_article->id, 11);
    QCOMPARE(w._detail->_title_var->text(), QStringLiteral("お知らせ 11"));
    w._context_menu->hide();

    // Below the last row and on the empty-state row there is no menu.
    right_click(w, QPoint(10, w._tree->viewport()->height() - 2));
    QVERIFY(!w._context_menu->isVisible());
    w._filter_status->setCurrentText(QStringLiteral("保留"));
    w._filter_importance->setCurrentText(QStringLiteral("高"));
    QCOMPARE(shown_ids(w), QList<qint64>{0});
    right_click(w, w._tree->visualRect(w._tree->model()->index(0, 0)).center());
    QVERIFY(!w._context_menu->isVisible());
  }

  void status_change_under_the_unread_filter() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    w._filter_status->setCurrentText(QStringLiteral("未読"));
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 6, 3, 7, 8, 10, 9}));
    select_row(w, 6);
    QCOMPARE(w._detail->_article->id, 6);
    QCOMPARE(w._detail->_status_var->text(), QStringLiteral("未読"));

    w._context_menu->actions().at(1)->trigger();  // 確認済みにする
    QVERIFY(!shown_ids(w).contains(6));
    QCOMPARE(w._detail->_article->id, 6);
    QCOMPARE(w._detail->_status_var->text(), QStringLiteral("確認済み"));
    QCOMPARE(norta::testing::stored_article(f.store, 6).status.value_or(""), "確認済み");
    QCOMPARE(w._count_var->text(), QStringLiteral("表示 6件 / 全12件（未読 6件 / 全未読 6件）"));

    // Without a selection (lost at the reload) the menu changes nothing.
    w._change_selected_status(QStringLiteral("保留"));
    QCOMPARE(norta::testing::stored_article(f.store, 1).status.value_or(""), "未読");
  }

  void delete_asks_first() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    select_row(w, 3);
    f.prompts.yes_no_answers = {false};
    w._context_menu->actions().at(5)->trigger();
    const auto* question = f.prompts.last(QStringLiteral("ask_yes_no_warning"));
    QVERIFY(question != nullptr);
    QCOMPARE(question->title, QStringLiteral("情報の削除"));
    QCOMPARE(question->text,
             QStringLiteral("この情報を一覧から削除します。\nステータスとメモも削除さ"
                            "れます。\nキーワード設定・取得設定は変更されません。\n\n"
                            "削除しますか？"));
    QCOMPARE(shown_ids(w).size(), 12);
    QCOMPARE(norta::db::count_articles(f.store).total, 12);
    QCOMPARE(w._detail->_article->id, 3);

    // Deleting another article leaves the pane as it was; deleting the shown one empties it.
    select_row(w, 7);
    w._detail->load_article(w._detail->_article);
    std::shared_ptr<norta::db::Article> shown = w._detail->_article;
    select_row(w, 3);
    w._detail->load_article(shown);  // the pane shows 7 while row 3 is selected
    f.prompts.yes_no_answers = {true};
    w._delete_selected_article();
    QVERIFY(!shown_ids(w).contains(3));
    QCOMPARE(w._detail->_article->id, 7);
    QCOMPARE(w._detail->_title_var->text(), QStringLiteral("お知らせ 7"));

    select_row(w, 7);
    f.prompts.yes_no_answers = {true};
    w._delete_selected_article();
    QVERIFY(!w._detail->_article);
    QCOMPARE(w._detail->_title_var->text(), QStringLiteral("（記事を選択してください）"));
    QCOMPARE(w._detail->_status_var->text(), QStringLiteral("未読"));
    QCOMPARE(norta::db::count_articles(f.store).total, 10);
  }

  void delete_of_a_vanished_article_warns_and_keeps_the_list() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    select_row(w, 5);
    QVERIFY(norta::db::delete_article(f.store, 5));
    f.prompts.yes_no_answers = {true};
    w._delete_selected_article();
    const auto* warning = f.prompts.last(QStringLiteral("warning"));
    QVERIFY(warning != nullptr);
    QCOMPARE(warning->title, QStringLiteral("削除できませんでした"));
    QCOMPARE(warning->text, QStringLiteral("対象の情報が見つかりませんでした。"));
    QVERIFY(shown_ids(w).contains(5));  // not reloaded
  }

  void publisher_filter_falls_back_after_its_last_article_goes() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    w._source_combo->setCurrentText(QStringLiteral("個人情報保護委員会"));
    QCOMPARE(shown_ids(w), QList<qint64>{12});
    select_row(w, 12);
    f.prompts.yes_no_answers = {true};
    w._delete_selected_article();
    QCOMPARE(w._source_combo->currentText(), QStringLiteral("すべて"));
    QCOMPARE(w._source_combo->findText(QStringLiteral("個人情報保護委員会")), -1);
    QCOMPARE(shown_ids(w).size(), 11);
  }
};

QTEST_MAIN(ArticleListTest)
#include "test_article_list.moc"
