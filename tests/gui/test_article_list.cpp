// The article list: filters and counts, the empty state, sorting, the context menu, status
// changes and deletes.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include "article_list.h"
#include "article_list_model.h"
#include "detail_pane.h"
#include "highlight_label.h"
#include "main_window.h"
#include "services/settings.h"
#include "support_articles.h"

using norta::gui::ArticleListModel;
using norta::gui::MainWindow;
using norta::testing::row_of;
using norta::testing::shown_ids;
using norta::testing::WindowFixture;

namespace {

// The style names the model attaches to a cell under STYLES_ROLE, in the order the model gives
// them, which the comparisons below depend on.
QStringList styles_of(const QModelIndex& index) {
  return index.data(ArticleListModel::STYLES_ROLE).toStringList();
}

// Display texts of one column, top to bottom, read from the view's model so they follow its
// current sort and filters; the empty-state row gives a single empty string.
QStringList column_texts(const MainWindow& w, int column) {
  QStringList texts;
  const auto* model = norta::testing::find<QTreeView>(w, "article_list")->model();
  for (int r = 0; r < model->rowCount(); ++r) texts << model->index(r, column).data().toString();
  return texts;
}

// Selects the whole row of this id, replacing any selection. On a missing row QVERIFY returns from
// this helper only: the test is marked failed but the caller keeps running.
void select_row(MainWindow& w, qint64 id) {
  const QModelIndex index = row_of(w, id);
  QVERIFY(index.isValid());
  norta::testing::find<QTreeView>(w, "article_list")
      ->selectionModel()
      ->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Builds a mouse context-menu event at pos in viewport coordinates, with the matching global
// position. sendEvent delivers it synchronously, without the event loop, so the menu can be
// checked on the very next line.
void right_click(MainWindow& w, const QPoint& pos) {
  QContextMenuEvent event(
      QContextMenuEvent::Mouse, pos,
      norta::testing::find<QTreeView>(w, "article_list")->viewport()->mapToGlobal(pos));
  QApplication::sendEvent(norta::testing::find<QTreeView>(w, "article_list")->viewport(), &event);
}

// Captions of the context menu's actions in order, separators included as empty strings, so the
// expected list lines up with actions().at(n) further down.
QStringList menu_texts(const MainWindow& w) {
  QStringList texts;
  for (QAction* action : norta::testing::find<QMenu>(w, "article_menu")->actions())
    texts << action->text();
  return texts;
}

}  // namespace

// Each test builds its own WindowFixture, so store, window and prompts never carry over from one
// test to the next.
class ArticleListTest final : public QObject {
  Q_OBJECT

 private slots:
  // An empty list says why, whole at both common sizes: an empty store invites a check; filters
  // that match nothing (here remembered from the last start) say so and offer the way out.
  void an_empty_list_says_why_in_full_at_both_sizes() {
    // Every mix of an empty or seeded store and the two window sizes; stored also saves a status
    // and an importance filter that no seeded article meets together.
    const struct {
      bool stored;
      QSize size;
    } cases[] = {
        {false, {1280, 780}}, {false, {1920, 1080}}, {true, {1280, 780}}, {true, {1920, 1080}}};
    for (const auto& c : cases) {
      // A fresh fixture per case, so the saved filters of one case cannot reach the next.
      WindowFixture f;
      if (c.stored) {
        norta::testing::seed_twelve(f.store);
        // Saved before open, so the window applies these filters on its first load, as it would
        // after a previous session.
        norta::db::set_app_state(f.store, norta::services::FILTER_STATUS_KEY, "保留");
        norta::db::set_app_state(f.store, norta::services::FILTER_IMPORTANCE_KEY, "高");
      }
      MainWindow& w = f.open();
      w.resize(c.size);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // Runs the posted layout and resize events, so the label geometry read below reflects the
      // new size.
      QCoreApplication::processEvents();
      auto* view = norta::testing::find<QTreeView>(w, "article_list");
      // Even with nothing to show there is one row: a placeholder marked by the id "empty" and the
      // empty_state style, with blank cells in every column.
      QCOMPARE(view->model()->rowCount(), 1);
      const QModelIndex row = view->model()->index(0, 0);
      QCOMPARE(row.data(ArticleListModel::ROW_ID_ROLE).toString(), QStringLiteral("empty"));
      QCOMPARE(styles_of(row), QStringList{QStringLiteral("empty_state")});
      for (int col = 0; col < ArticleListModel::column_count; ++col) {
        QCOMPARE(view->model()->index(0, col).data().toString(), QString());
      }

      auto* text = norta::testing::find<QLabel>(w, "empty_text");
      QVERIFY(text->isVisible());
      QCOMPARE(text->text(), c.stored
                                 ? QStringLiteral("条件に一致する情報はありません")
                                 : QString::fromUtf8(norta::gui::main_window::EMPTY_STATE_TEXT));
      // Whole: it folds inside the list and has the height of all its lines.
      const QRect at(text->mapTo(view->viewport(), QPoint(0, 0)), text->size());
      QVERIFY(view->viewport()->rect().contains(at));
      QVERIFY(text->height() >= text->heightForWidth(text->width()));
      auto* clear = norta::testing::find<QPushButton>(w, "clear_filters");
      // The clear button appears only when filters are to blame, never for an empty store.
      QCOMPARE(clear->isVisible(), c.stored);
      QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
               c.stored ? QStringLiteral("表示 0件 / 全12件 — フィルター条件に一致なし")
                        : QStringLiteral("表示 0件 / 全0件 — 更新確認を押してください"));
      // An empty store has no filters to clear, so the rest runs only for the seeded cases.
      if (!c.stored) continue;

      // A search text is added first, to check that the button empties the search box as well as
      // resetting the four combos.
      norta::testing::find<QLineEdit>(w, "search")->setText(QStringLiteral("お知らせ"));
      QTest::mouseClick(clear, Qt::LeftButton);
      // All twelve come back, which shows that both saved filters were dropped.
      QCOMPARE(shown_ids(w).size(), 12);
      QVERIFY(!text->isVisible());
      for (const char* name :
           {"filter_status", "filter_importance", "filter_source_type", "filter_source"}) {
        QCOMPARE(norta::testing::find<QComboBox>(w, name)->currentText(), QStringLiteral("すべて"));
      }
      QCOMPARE(norta::testing::find<QLineEdit>(w, "search")->text(), QString());
    }
  }

  // Articles whose every hit keyword was switched off or deleted leave the list until 「対象外も
  // 表示」 is checked; those without hit keywords stay. 全N件 still counts them all.
  void articles_of_unchecked_keywords_are_hidden_until_asked_for() {
    // Articles that differ only in url, title and hit keywords, joined by the ideographic comma;
    // the expected ids below take article n to have id n.
    auto with_hits = [](int n, const char* hits) {
      auto a = norta::testing::make_article("https://example.go.jp/" + std::to_string(n),
                                            "お知らせ " + std::to_string(n), 2, "2026-05-01");
      a.hit_keywords = hits;
      return a;
    };
    // With 会社法 off: 1 has only 会社法 and is hidden; 2 keeps 下請法 and shows; 3's 旧い語 is no keyword and
    // is hidden; 4 has none and shows; 5 shows; 6 is hidden. That gives 2, 4 and 5 shown and 3
    // hidden.
    WindowFixture f({with_hits(1, "会社法"), with_hits(2, "会社法、下請法"), with_hits(3, "旧い語"),
                     with_hits(4, ""), with_hits(5, "下請法"), with_hits(6, "会社法、下請")});
    // The whole stored keyword list is read, one flag is changed and the list is written back; the
    // same vector is reused below to switch every keyword on and then off.
    auto keywords = norta::db::fetch_keywords(f.store);
    for (auto& k : keywords) {
      if (k.text == "会社法") k.enabled = 0;
    }
    norta::db::save_keywords(f.store, keywords);
    MainWindow& w = f.open();
    // 下請 is no keyword: it is not the same text as 下請法.
    QCOMPARE(shown_ids(w), (QList<qint64>{2, 4, 5}));
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 3件 / 全6件（未読 3件 / 全未読 6件）（対象外 3件を非表示）"));
    // The box starts unchecked, so out-of-scope articles are hidden by default.
    auto* show_all = norta::testing::find<QCheckBox>(w, "show_out_of_scope");
    QCOMPARE(show_all->text(), QStringLiteral("対象外も表示"));
    QVERIFY(!show_all->isChecked());
    // The ids are read right after the toggle with no event-loop turn, so the list must reload
    // synchronously.
    show_all->setChecked(true);
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 6件 / 全6件（未読 6件 / 全未読 6件）"));
    // Unchecked again, so the status filter below runs with out-of-scope articles hidden.
    show_all->setChecked(false);

    // The hidden count is of the articles the other filters let through.
    norta::testing::find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("保留"));
    // None of the six is 保留, so nothing passes the other filters, and the 対象外 suffix is gone from
    // the count.
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 0件 / 全6件 — フィルター条件に一致なし"));

    // Switched on again, the keyword's articles come back at the next load.
    for (auto& k : keywords) k.enabled = 1;
    norta::db::save_keywords(f.store, keywords);
    norta::testing::find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("すべて"));
    // 3 stays out because its only hit, 旧い語, is no keyword at all, while 1 and 6 return through
    // 会社法.
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 2, 4, 5, 6}));

    // When nothing but articles out of scope is stored, 「絞り込みを解除」 shows them too.
    for (auto& k : keywords) k.enabled = 0;
    // With every keyword off, only 4 stays in scope because it has no hit keywords; reload is
    // called directly because no filter changed.
    norta::db::save_keywords(f.store, keywords);
    w.article_list()->reload();
    QCOMPARE(shown_ids(w), (QList<qint64>{4}));
    // Deleting 4 leaves only out-of-scope articles in the store, so the importance change then
    // reloads into the empty state.
    norta::db::delete_article(f.store, 4);
    norta::testing::find<QComboBox>(w, "filter_importance")->setCurrentText(QStringLiteral("中"));
    QCOMPARE(norta::testing::find<QLabel>(w, "empty_text")->text(),
             QStringLiteral("条件に一致する情報はありません"));
    QTest::mouseClick(norta::testing::find<QPushButton>(w, "clear_filters"), Qt::LeftButton);
    QVERIFY(show_all->isChecked());
    // The five left after 4's delete, listed only because clearing also checked the box.
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 2, 3, 5, 6}));
  }

  // After a change of filter or search the list opens at its top, or at the selected row when
  // that article is still listed.
  void a_filter_change_opens_at_the_top_or_at_the_selected_row() {
    // 150 rows overflow the 1280×780 window, so the scroll bar has room. Titles alternate with the
    // parity of i, which the search below uses to split the list 75 and 75; the first ten get
    // importance 1, the rest 2.
    std::vector<norta::db::NewArticle> many;
    for (int i = 1; i <= 150; ++i) {
      many.push_back(norta::testing::make_article("https://example.go.jp/" + std::to_string(i),
                                                  i % 2 == 0 ? "偶数の件" : "奇数の件",
                                                  i <= 10 ? 1 : 2, "2026-05-01"));
    }
    WindowFixture f(many);
    MainWindow& w = f.open();
    w.resize(1280, 780);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* view = norta::testing::find<QTreeView>(w, "article_list");
    QScrollBar* bar = view->verticalScrollBar();
    // Guards the premise: without overflow every scroll check below would pass trivially.
    QVERIFY(bar->maximum() > 0);

    bar->setValue(bar->maximum());
    norta::testing::find<QCheckBox>(w, "hide_low")->setChecked(true);  // nothing selected
    // Nothing is selected at this point, so the change returns the list to the top.
    QCOMPARE(bar->value(), 0);

    // The last row of the list, still listed after the next change.
    const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
    const qint64 id = last.data(ArticleListModel::ROW_ID_ROLE).toLongLong();
    // setCurrentIndex also makes the row current; the pane is expected to show this id afterwards.
    view->selectionModel()->setCurrentIndex(
        last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Scrolled to the top first, so the row can only be in view afterwards if the list scrolls to
    // it.
    bar->setValue(0);
    norta::testing::find<QCheckBox>(w, "hide_low")->setChecked(false);
    // Looked up again by id, because turning hide_low off brings rows back and shifts row
    // positions.
    const QModelIndex again = row_of(w, id);
    QVERIFY(view->selectionModel()->isRowSelected(again.row()));
    QVERIFY(view->viewport()->rect().contains(view->visualRect(again)));
    QCOMPARE(norta::testing::shown_in_pane(w), id);

    // A search that leaves the selected article out opens at the top.
    bar->setValue(bar->maximum());
    // The search picks the parity opposite to the selected id, so the selected article drops out;
    // 150 alternating titles leave exactly 75 rows.
    norta::testing::find<QLineEdit>(w, "search")
        ->setText(id % 2 == 0 ? QStringLiteral("奇数") : QStringLiteral("偶数"));
    // Polls for the new count instead of reading it at once, because the search need not take
    // effect within setText; reading the bar earlier would check the old list.
    QTRY_VERIFY_WITH_TIMEOUT(
        norta::testing::find<QLabel>(w, "count")->text().startsWith(QStringLiteral("表示 75件")),
        2000);
    QCOMPARE(bar->value(), 0);
  }

  // Each count line reads shown / stored, then unread among shown / unread in the store; filters
  // change only the first and third numbers.
  void filters_and_counts() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 12件 / 全12件（未読 7件 / 全未読 7件）"));
    // Store order: importance first, then the newest date.
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 6, 11, 2, 3, 7, 8, 10, 12, 4, 5, 9}));

    // The source combo lists すべて and then the publishers found among the stored articles, here
    // five.
    QStringList sources;
    for (int i = 0; i < norta::testing::find<QComboBox>(w, "filter_source")->count(); ++i)
      sources << norta::testing::find<QComboBox>(w, "filter_source")->itemText(i);
    QCOMPARE(sources, (QStringList{"すべて", "個人情報保護委員会", "公正取引委員会", "国税庁",
                                   "法務省", "消費者庁"}));

    norta::testing::find<QComboBox>(w, "filter_source")->setCurrentText(QStringLiteral("消費者庁"));
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 5件 / 全12件（未読 2件 / 全未読 7件）"));
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 2, 3, 4, 5}));

    // hide_low drops 4 and 5 from the five 消費者庁 articles.
    norta::testing::find<QCheckBox>(w, "hide_low")->setChecked(true);
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 2, 3}));
    // Asking for 低 while low articles are hidden can match nothing.
    norta::testing::find<QComboBox>(w, "filter_importance")->setCurrentText(QStringLiteral("低"));
    // Nothing matches: the same empty row, and the true total.
    QCOMPARE(norta::testing::find<QTreeView>(w, "article_list")->model()->rowCount(), 1);
    QCOMPARE(norta::testing::find<QTreeView>(w, "article_list")
                 ->model()
                 ->index(0, 0)
                 .data(ArticleListModel::ROW_ID_ROLE)
                 .toString(),
             QStringLiteral("empty"));
    // 全12件 still counts the whole store, and the unread part is replaced by the reason the list is
    // empty.
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 0件 / 全12件 — フィルター条件に一致なし"));

    norta::testing::find<QCheckBox>(w, "hide_low")->setChecked(false);
    norta::testing::find<QComboBox>(w, "filter_source")->setCurrentText(QStringLiteral("すべて"));
    norta::testing::find<QComboBox>(w, "filter_importance")
        ->setCurrentText(QStringLiteral("すべて"));
    // The other filters are reset first so that the status filter is checked alone: 12 and 4 are
    // the seeded 保留 articles, in store order.
    norta::testing::find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("保留"));
    QCOMPARE(shown_ids(w), (QList<qint64>{12, 4}));
    norta::testing::find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("すべて"));
    norta::testing::find<QComboBox>(w, "filter_source_type")
        ->setCurrentText(QStringLiteral("その他"));
    QCOMPARE(norta::testing::find<QTreeView>(w, "article_list")->model()->rowCount(),
             1);  // every seeded article is 省庁RSS
    // No box was shown during any of these filter changes.
    QVERIFY(f.prompts.calls.empty());
  }

  void cells_and_row_styles() {
    WindowFixture f;
    // A title with markup checks that cells show the raw text; importance 5 is a value outside the
    // ranks the other two articles use.
    auto plain = norta::testing::make_article("https://example.go.jp/x", "<b>太字</b><img src=x>",
                                              5, "2026-05-01");
    plain.hit_keywords = "景品表示法、ステマ";
    norta::db::upsert_articles(
        f.store,
        {norta::testing::make_article("https://example.go.jp/a", "高", 3, "2026-05-03"),
         norta::testing::make_article("https://example.go.jp/b", "低", 1, "2026-05-02"), plain});
    // Article 2 (低) is marked read, so its row loses the unread style and the bold font.
    norta::db::update_article_status(f.store, 2, "確認済み");
    MainWindow& w = f.open();
    // Importance 5 sorts after 3 in the store, shows the medium mark, and takes the low colour.
    QCOMPARE(shown_ids(w), (QList<qint64>{3, 1, 2}));
    const auto* model = norta::testing::find<QTreeView>(w, "article_list")->model();
    QCOMPARE(model->index(0, ArticleListModel::importance).data().toString(),
             QStringLiteral("■中"));
    QCOMPARE(model->index(0, ArticleListModel::title).data().toString(),
             QStringLiteral("<b>太字</b><img src=x>"));
    QCOMPARE(model->index(0, ArticleListModel::keywords).data().toString(),
             QStringLiteral("景品表示法、ステマ"));
    QCOMPARE(model->index(0, ArticleListModel::date).data().toString(),
             QStringLiteral("2026-05-01"));
    QCOMPARE(model->index(0, ArticleListModel::status).data().toString(), QStringLiteral("未読"));
    // Row 0 has no row_odd and row 1 has it: the tint falls on every second row, counted from
    // zero.
    QCOMPARE(styles_of(model->index(0, 0)), (QStringList{"imp_low", "st_unread"}));
    QCOMPARE(styles_of(model->index(1, 0)), (QStringList{"imp_high", "st_unread", "row_odd"}));
    QCOMPARE(styles_of(model->index(2, 0)), (QStringList{"imp_low"}));
    // Row 1, the unread 高 article, carries a foreground colour, a background and a bold font in
    // the data roles; row 2, being read, has no font entry at all.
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
    QHeaderView* heading = norta::testing::find<QTreeView>(w, "article_list")->header();
    // A point inside section 0 of the header; its position is read from the header, so it holds at
    // any column width.
    const QPoint importance_heading(heading->sectionViewportPosition(0) + 10,
                                    heading->height() / 2);

    // No indicator before the first click: the list starts in the store's order, not in a column
    // sort.
    QVERIFY(!heading->isSortIndicatorShown());
    QTest::mouseClick(heading->viewport(), Qt::LeftButton, {}, importance_heading);
    // By rank, 高 中 低, then the store's order (here the newest date).
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 6, 11, 2, 3, 7, 8, 10, 12, 4, 5, 9}));
    QVERIFY(heading->isSortIndicatorShown());
    QCOMPARE(heading->sortIndicatorSection(), 0);
    QCOMPARE(heading->sortIndicatorOrder(), Qt::AscendingOrder);
    // Once sorted ascending, the importance cell carries ▲ before its rank text.
    QCOMPARE(column_texts(w, 0).first(), QStringLiteral("▲高"));

    // A second click on the same heading reverses the order.
    QTest::mouseClick(heading->viewport(), Qt::LeftButton, {}, importance_heading);
    // 低 中 高; equal ranks still in the store's order, so rows do not scramble.
    QCOMPARE(shown_ids(w), (QList<qint64>{4, 5, 9, 2, 3, 7, 8, 10, 12, 1, 6, 11}));
    QCOMPARE(heading->sortIndicatorOrder(), Qt::DescendingOrder);
    // Rows keep the tint of their load position: id 4 was the 10th row, 5 the 11th.
    QVERIFY(styles_of(norta::testing::find<QTreeView>(w, "article_list")->model()->index(0, 0))
                .contains(QStringLiteral("row_odd")));
    QVERIFY(!styles_of(norta::testing::find<QTreeView>(w, "article_list")->model()->index(1, 0))
                 .contains(QStringLiteral("row_odd")));

    // One flag for all columns: after one sort, another heading sorts descending.
    w.article_list()->sort_by("importance");
    w.article_list()->sort_by("date");
    QCOMPARE(column_texts(w, ArticleListModel::date).first(), QStringLiteral("2026-05-14"));
    QCOMPARE(column_texts(w, ArticleListModel::date).last(), QStringLiteral("2026-05-03"));
    QCOMPARE(heading->sortIndicatorSection(), int(ArticleListModel::date));
    QCOMPARE(heading->sortIndicatorOrder(), Qt::DescendingOrder);
    // Statuses in the order of work: 未読, 保留, 確認済み, 対応不要.
    w.article_list()->sort_by("status");
    // Within one status the store's order is kept.
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 6, 3, 7, 8, 10, 9, 12, 4, 11, 2, 5}));
  }

  void the_chosen_sort_survives_filters_status_changes_and_reloads() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    // by_source is the ascending source order with ties in store order; every later step must
    // return the same sequence.
    w.article_list()->sort_by("source");  // ascending
    const QList<qint64> by_source = {12, 11, 10, 8, 9, 6, 7, 1, 2, 3, 4, 5};
    QCOMPARE(shown_ids(w), by_source);
    norta::testing::find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("未読"));
    // The filter keeps the sort: these are the unread ids of by_source, in the same relative
    // order.
    QCOMPARE(shown_ids(w), (QList<qint64>{10, 8, 9, 6, 7, 1, 3}));
    norta::testing::find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("すべて"));
    select_row(w, 8);
    // Under すべて, article 8 stays listed after the status change, so the order must not move.
    w.article_list()->change_selected_status(QStringLiteral("確認済み"));
    QCOMPARE(shown_ids(w), by_source);
    // A full reload must keep the column and the direction too, as the header indicator below
    // confirms.
    w.article_list()->reload();
    QCOMPARE(shown_ids(w), by_source);
    QHeaderView* heading = norta::testing::find<QTreeView>(w, "article_list")->header();
    QCOMPARE(heading->sortIndicatorSection(), int(ArticleListModel::source));
    QCOMPARE(heading->sortIndicatorOrder(), Qt::AscendingOrder);
  }

  // Ａ is U+FF21, ｚ U+FF5A, 😀 U+1F600 and 𠮷 U+20BB7. In UTF-16 the last two begin with the
  // surrogates D83D and D842, which are below FF21, so they would sort first; by code point the
  // two fullwidth letters come first.
  void titles_sort_by_code_point_not_utf16_unit() {
    WindowFixture f;
    norta::db::upsert_articles(
        f.store, {norta::testing::make_article("https://e.jp/1", "𠮷野家の件", 2, "2026-05-01"),
                  norta::testing::make_article("https://e.jp/2", "Ａ社の届出", 2, "2026-05-01"),
                  norta::testing::make_article("https://e.jp/3", "😀の件", 2, "2026-05-01"),
                  norta::testing::make_article("https://e.jp/4", "ｚ", 2, "2026-05-01")});
    MainWindow& w = f.open();
    w.article_list()->sort_by("title");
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

    // The row rectangle is in viewport coordinates, the same frame that right_click expects.
    const QRect rect =
        norta::testing::find<QTreeView>(w, "article_list")->visualRect(row_of(w, 11));
    // The right-click selects the row under the pointer and shows it in the pane before the menu
    // opens.
    right_click(w, rect.center());
    QVERIFY(norta::testing::find<QMenu>(w, "article_menu")->isVisible());
    // ● marks the current status, here 確認済み for 11; the empty entries are separators.
    QCOMPARE(menu_texts(w),
             (QStringList{"  未読にする", "● 確認済みにする", "  保留にする", "  対応不要にする",
                          "", "この情報を削除", "", "カレンダーに追加"}));
    // An article without a deadline has nothing to put into a calendar.
    QVERIFY(!norta::testing::find<QMenu>(w, "article_menu")->actions().at(7)->isEnabled());
    QCOMPARE(norta::testing::find<QTreeView>(w, "article_list")
                 ->selectionModel()
                 ->selectedRows()
                 .value(0),
             row_of(w, 11));
    QVERIFY(norta::testing::pane_of(w).current_id());
    QCOMPARE(norta::testing::shown_in_pane(w), 11);
    QCOMPARE(norta::testing::find<norta::gui::HighlightLabel>(w, "detail_title")->text(),
             QStringLiteral("お知らせ 11"));
    // Hidden by hand, so the next checks see whether a new click opens it again.
    norta::testing::find<QMenu>(w, "article_menu")->hide();

    // Below the last row and on the empty-state row there is no menu.
    right_click(
        w,
        QPoint(10, norta::testing::find<QTreeView>(w, "article_list")->viewport()->height() - 2));
    QVERIFY(!norta::testing::find<QMenu>(w, "article_menu")->isVisible());
    norta::testing::find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("保留"));
    norta::testing::find<QComboBox>(w, "filter_importance")->setCurrentText(QStringLiteral("高"));
    // shown_ids gives 0 for the placeholder row.
    QCOMPARE(shown_ids(w), QList<qint64>{0});
    right_click(w, norta::testing::find<QTreeView>(w, "article_list")
                       ->visualRect(
                           norta::testing::find<QTreeView>(w, "article_list")->model()->index(0, 0))
                       .center());
    QVERIFY(!norta::testing::find<QMenu>(w, "article_menu")->isVisible());
  }

  // Under 未読, a row whose status changes away from unread leaves the list at once.
  void status_change_under_the_unread_filter() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    norta::testing::find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("未読"));
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 6, 3, 7, 8, 10, 9}));
    select_row(w, 6);
    QCOMPARE(norta::testing::shown_in_pane(w), 6);
    QCOMPARE(norta::testing::find<QLabel>(w, "detail_status")->text(), QStringLiteral("未読"));

    // actions().at(1) is 確認済みにする in the menu order checked above; triggering it acts on the
    // selected row without opening the menu.
    norta::testing::find<QMenu>(w, "article_menu")->actions().at(1)->trigger();  // 確認済みにする
    // Only that row leaves; the next row takes the selection and the pane shows it.
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 3, 7, 8, 10, 9}));
    QCOMPARE(norta::testing::stored_article(f.store, 6).status.value_or(""), "確認済み");
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 6件 / 全12件（未読 6件 / 全未読 6件）"));
    // 3 followed 6 in the list, so it takes the selection.
    QCOMPARE(norta::testing::shown_in_pane(w), 3);

    // On the last row, the row before it takes the selection.
    select_row(w, 9);
    w.article_list()->change_selected_status(QStringLiteral("保留"));
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 3, 7, 8, 10}));
    QCOMPARE(norta::testing::shown_in_pane(w), 10);
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 5件 / 全12件（未読 5件 / 全未読 5件）"));

    // Without a selection the menu changes nothing.
    norta::testing::find<QTreeView>(w, "article_list")->selectionModel()->clearSelection();
    w.article_list()->change_selected_status(QStringLiteral("保留"));
    QCOMPARE(norta::testing::stored_article(f.store, 1).status.value_or(""), "未読");
  }

  // A status change updates its row in place: the selection and the scroll position stay, and
  // only the counts change.
  void status_change_keeps_the_selected_row_and_the_view() {
    // With 300 rows, row 45 sits well below the first screen, and centring it scrolls the list.
    std::vector<norta::db::NewArticle> batch;
    for (int i = 1; i <= 300; ++i) {
      batch.push_back(norta::testing::make_article("https://e.jp/" + std::to_string(i),
                                                   "記事 " + std::to_string(i), 2, "2026-05-01"));
    }
    WindowFixture f(batch);
    MainWindow& w = f.open();
    w.resize(1280, 780);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* view = norta::testing::find<QTreeView>(w, "article_list");
    const QModelIndex row45 = view->model()->index(45, 0);
    view->selectionModel()->setCurrentIndex(
        row45, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(row45, QAbstractItemView::PositionAtCenter);
    QCoreApplication::processEvents();
    const int scrolled = view->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    // Row 45 holds the 46th article, since ids follow insertion order from 1.
    QCOMPARE(norta::testing::shown_in_pane(w), 46);

    w.article_list()->change_selected_status(QStringLiteral("確認済み"));
    QCoreApplication::processEvents();
    // Under すべて the row stays in place, so the selection, the current index and the scroll offset
    // must match those before the change.
    QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), 45);
    QCOMPARE(view->currentIndex().row(), 45);
    QCOMPARE(view->verticalScrollBar()->value(), scrolled);
    QCOMPARE(view->model()->index(45, ArticleListModel::status).data().toString(),
             QStringLiteral("確認済み"));
    QVERIFY(!styles_of(view->model()->index(45, 0)).contains(QStringLiteral("st_unread")));
    QCOMPARE(norta::testing::find<QLabel>(w, "detail_status")->text(), QStringLiteral("確認済み"));
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 300件 / 全300件（未読 299件 / 全未読 299件）"));
    // Back to unread: the counts follow again.
    w.article_list()->change_selected_status(QStringLiteral("未読"));
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 300件 / 全300件（未読 300件 / 全未読 300件）"));
    QCOMPARE(view->verticalScrollBar()->value(), scrolled);
  }

  void delete_asks_first() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    select_row(w, 3);
    // The first answer is no, so nothing may be deleted.
    f.prompts.yes_no_answers = {false};
    // actions().at(5) is この情報を削除 in the menu order.
    norta::testing::find<QMenu>(w, "article_menu")->actions().at(5)->trigger();
    // The delete asks through the warning-style question, not the plain one.
    const auto* question = f.prompts.last(QStringLiteral("ask_yes_no_warning"));
    QVERIFY(question != nullptr);
    QCOMPARE(question->title, QStringLiteral("情報の削除"));
    QCOMPARE(question->text,
             QStringLiteral("この情報を一覧から削除します。\nステータスとメモも削除さ"
                            "れます。\nキーワード設定・取得設定は変更されません。\n"
                            "削除した情報は、今後の更新確認でも追加されません。\n\n"
                            "削除しますか？"));
    QCOMPARE(shown_ids(w).size(), 12);
    QCOMPARE(norta::db::count_articles(f.store).total, 12);
    QCOMPARE(norta::testing::shown_in_pane(w), 3);

    // Deleting another article leaves the pane as it was; deleting the shown one empties it.
    select_row(w, 7);
    // Read before 3 is selected again, so 7 can be put in the pane while 3 stays selected.
    const auto seven = norta::db::fetch_article(f.store, 7);
    select_row(w, 3);
    norta::testing::pane_of(w).show_article(*seven);  // the pane shows 7 while row 3 is selected
    f.prompts.yes_no_answers = {true};
    // Only the selected 3 is deleted; the pane's article is left alone because it is not the one
    // deleted.
    w.article_list()->delete_selected_article();
    QVERIFY(!shown_ids(w).contains(3));
    QCOMPARE(norta::testing::shown_in_pane(w), 7);
    QCOMPARE(norta::testing::find<norta::gui::HighlightLabel>(w, "detail_title")->text(),
             QStringLiteral("お知らせ 7"));

    // Deleting the shown article moves the selection, and the pane, to the next row.
    select_row(w, 7);
    f.prompts.yes_no_answers = {true};
    w.article_list()->delete_selected_article();
    QCOMPARE(norta::testing::shown_in_pane(w), 8);
    // Two deletes have now gone through, leaving 10 stored.
    QCOMPARE(norta::db::count_articles(f.store).total, 10);
  }

  // The article is removed from the store behind the list's back, so the list's own delete finds
  // nothing and warns.
  void delete_of_a_vanished_article_warns_and_keeps_the_list() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    select_row(w, 5);
    // Guards that the direct delete succeeded, so the scenario starts from a real removal.
    QVERIFY(norta::db::delete_article(f.store, 5));
    f.prompts.yes_no_answers = {true};
    w.article_list()->delete_selected_article();
    const auto* warning = f.prompts.last(QStringLiteral("warning"));
    QVERIFY(warning != nullptr);
    QCOMPARE(warning->title, QStringLiteral("削除できませんでした"));
    QCOMPARE(warning->text, QStringLiteral("対象の情報が見つかりませんでした。"));
    QVERIFY(shown_ids(w).contains(5));  // not reloaded
  }

  // 12 is the only seeded article from 個人情報保護委員会.
  void publisher_filter_falls_back_after_its_last_article_goes() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    norta::testing::find<QComboBox>(w, "filter_source")
        ->setCurrentText(QStringLiteral("個人情報保護委員会"));
    QCOMPARE(shown_ids(w), QList<qint64>{12});
    select_row(w, 12);
    f.prompts.yes_no_answers = {true};
    // After the delete the filter would match nothing, so it falls back to すべて and the publisher
    // leaves the combo.
    w.article_list()->delete_selected_article();
    QCOMPARE(norta::testing::find<QComboBox>(w, "filter_source")->currentText(),
             QStringLiteral("すべて"));
    QCOMPARE(norta::testing::find<QComboBox>(w, "filter_source")
                 ->findText(QStringLiteral("個人情報保護委員会")),
             -1);
    QCOMPARE(shown_ids(w).size(), 11);
    // The list was read again under すべて: no row is picked, and the pane is empty.
    QVERIFY(!norta::testing::pane_of(w).current_id());
    QCOMPARE(norta::testing::find<norta::gui::HighlightLabel>(w, "detail_title")->text(),
             QStringLiteral("（記事を選択してください）"));
    QCOMPARE(norta::testing::find<QLabel>(w, "detail_status")->text(), QStringLiteral("未読"));
  }
};

// QTEST_MAIN provides main with a QApplication, which these widget tests need; the moc include
// compiles the Q_OBJECT code of this class in this file.
QTEST_MAIN(ArticleListTest)
#include "test_article_list.moc"
