// The window at common sizes and scale factors, and what it keeps between starts.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <string>

#include "article_list.h"
#include "article_list_model.h"
#include "folding_label.h"
#include "main_window.h"
#include "support_articles.h"

using norta::gui::ArticleListModel;
using norta::gui::MainWindow;
using norta::testing::find;
using norta::testing::shown_ids;
using norta::testing::WindowFixture;

namespace {

// Resizes before showing, so the first layout already runs at the requested size. The exposure
// wait and the extra event pass let pending resize and layout events finish before the caller
// measures any widget.
void show_at(MainWindow& w, int width, int height) {
  w.resize(width, height);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCoreApplication::processEvents();
}

// Asks the view for the tooltip over the centre of a cell by sending it a synthetic ToolTip help
// event instead of moving the mouse. Returns the text shown, an empty string when no tooltip
// appears, and "?" when an earlier tooltip would not go away.
QString tooltip_over(QTreeView* view, const QModelIndex& index) {
  QToolTip::hideText();  // fades out: wait until it is gone
  // Without this wait, a tooltip still fading from the last call would make the check below return
  // the old text. "?" equals neither a cell's title nor an empty string, so a stuck tooltip fails
  // the comparison.
  if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000)) return QStringLiteral("?");
  const QPoint at = view->visualRect(index).center();
  // The event carries the point in viewport coordinates and the same point in global coordinates,
  // because the help event needs both.
  QHelpEvent event(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(view->viewport(), &event);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class WindowFitTest final : public QObject {
  Q_OBJECT

 private slots:
  // Row 0's title is far too long for its column at this width, and row 1's title fits, so one
  // cell is elided and the other is not.
  void every_column_fits_at_1280_and_elided_cells_have_tooltips() {
    auto long_title = norta::testing::make_article(
        "https://example.go.jp/long",
        "個人情報の保護に関する法律施行規則の一部を改正する規則案に関する意見募集について（令和8年"
        "の改正に伴う事業者向けガイドラインの見直しを含む）",
        3, "2026-05-02");
    WindowFixture f({long_title, norta::testing::make_article("https://example.go.jp/short", "短い",
                                                              2, "2026-05-01")});
    MainWindow& w = f.open();
    show_at(w, 1280, 780);
    auto* view = find<QTreeView>(w, "article_list");
    // Waits until the splitter has placed its divider. 870 is the list's 68 % share that the
    // restore test below computes as 1400 * 68 / 100: here 1280 * 68 / 100 = 870 in integer
    // arithmetic.
    QTRY_COMPARE(find<QSplitter>(w, "split")->sizes().value(0), 870);
    QCoreApplication::processEvents();
    // No horizontal scroll bar and section widths that add up to the viewport width together mean
    // the columns fill the view exactly, with no overflow and no gap.
    QVERIFY(!view->horizontalScrollBar()->isVisible());
    QHeaderView* heading = view->header();
    int used = 0;
    for (int c = 0; c < ArticleListModel::column_count; ++c) used += heading->sectionSize(c);
    QCOMPARE(used, view->viewport()->width());
    // The title takes what the others leave, some 17 characters of a bold row at least; the
    // others keep their narrow widths, each wide enough for its heading.
    QVERIFY2(heading->sectionSize(ArticleListModel::title) >= 260,
             qPrintable(QString::number(heading->sectionSize(ArticleListModel::title))));
    // The status column is checked at an exact 76 pixels, so any change to its width has to update
    // this number.
    QCOMPARE(heading->sectionSize(ArticleListModel::status), 76);
    for (int c = 0; c < ArticleListModel::column_count; ++c) {
      const QString text = view->model()->headerData(c, Qt::Horizontal).toString();
      // Each heading's text plus 12 pixels of slack must fit inside its section. The slack stands
      // for the header's padding around the text.
      QVERIFY2(heading->fontMetrics().horizontalAdvance(text) + 12 <= heading->sectionSize(c),
               qPrintable(text));
    }

    const QModelIndex long_cell = view->model()->index(0, ArticleListModel::title);
    const QModelIndex short_cell = view->model()->index(1, ArticleListModel::title);
    // The elided title shows its whole text as a tooltip, and the short title, drawn in full,
    // shows none.
    QCOMPARE(tooltip_over(view, long_cell), long_cell.data().toString());
    QCOMPARE(tooltip_over(view, short_cell), QString());
  }

  // Selects the only article so the detail pane fills. The loop then checks that each named part
  // lies wholly inside the detail scroll area's viewport, which means it is visible without
  // scrolling.
  void at_1280_by_780_the_title_the_summary_and_the_memo_are_on_screen_together() {
    WindowFixture f({norta::testing::make_article(
        "https://www.example.go.jp/news/2026/05/20260515/index.html",
        "個人情報の保護に関する法律施行規則の一部を改正する規則案に関する意見募集について", 3,
        "2026-05-02")});
    MainWindow& w = f.open();
    show_at(w, 1280, 780);
    find<QTreeView>(w, "article_list")
        ->selectionModel()
        ->select(find<QTreeView>(w, "article_list")->model()->index(0, 0),
                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    QWidget* viewport = find<QScrollArea>(w, "detail_scroll")->viewport();
    // The summary's first lines too.
    for (const char* name :
         {"detail_title", "detail_summary", "detail_status", "detail_memo", "detail_save"}) {
      auto* part = find<QWidget>(w, name);
      // The part's rectangle in viewport coordinates: its top-left corner mapped through its
      // parents, combined with its own size.
      const QRect at(part->mapTo(viewport, QPoint(0, 0)), part->size());
      QVERIFY2(viewport->rect().contains(at), name);
    }
    // The series panel keeps only its heading and link here, and is whole on a large screen.
    QVERIFY(find<QWidget>(w, "series_details")->isHidden());
    QVERIFY(find<QWidget>(w, "series_link")->isVisible());
    // Growing the window to 1920 × 1080 must bring back the whole series panel. QTRY is used
    // because the panel appears only after the resize has been laid out.
    show_at(w, 1920, 1080);
    QTRY_VERIFY(find<QWidget>(w, "series_details")->isVisible());
  }

  void at_the_minimum_size_the_toolbar_texts_fold_instead_of_being_cut() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    auto* status = find<norta::gui::FoldingLabel>(w, "fetch_status");
    auto* count = find<norta::gui::FoldingLabel>(w, "count");
    show_at(w, 1280, 780);
    // At 1280 wide both toolbar labels still fit on one line.
    QVERIFY(!status->shown_text().contains(QLatin1Char('\n')));
    QVERIFY(!count->shown_text().contains(QLatin1Char('\n')));
    // 900 × 600 is the window's minimum size, as the scale test below confirms.
    show_at(w, 900, 600);
    for (norta::gui::FoldingLabel* label : {status, count}) {
      // The label's width follows the layout only after the resize, hence QTRY. A width below the
      // minimum size hint would mean the text is cut off rather than folded.
      QTRY_VERIFY2(label->width() >= label->minimumSizeHint().width(),
                   qPrintable(label->objectName()));
    }
    QVERIFY(count->shown_text().contains(QLatin1Char('\n')));
    // Folding only inserts line breaks. Removing them must give back the label's full text, which
    // proves no characters were dropped.
    QCOMPARE(QString(count->shown_text()).remove(QLatin1Char('\n')), count->text());
  }

  void the_disclaimer_is_never_cut() {
    WindowFixture f;
    MainWindow& w = f.open();
    for (const int width : {1280, 1700, 1920, 2560}) {
      show_at(w, width, 900);
      for (const char* name : {"scope_note", "disclaimer"}) {
        auto* block = find<QLabel>(w, name);
        // A height at least equal to heightForWidth at the current width means every wrapped line
        // has room. The check repeats at each window width because the wrapping changes with it.
        QVERIFY2(block->height() >= block->heightForWidth(block->width()),
                 qPrintable(QStringLiteral("%1 at %2").arg(QLatin1String(name)).arg(width)));
        // Even in a 2560-wide window the blocks stay at most 1240 pixels wide.
        QVERIFY(block->width() <= 1240);
      }
    }
  }

  // The two areas are 1920 / 1.5 = 1280 and 1920 / 2 = 960 pixels wide, each with its height
  // reduced for the task bar.
  void under_a_large_scale_the_window_fits_the_screen() {
    // A 1920 × 1080 screen less its task bar, at scale 1.5 and 2.0, in device-independent pixels.
    for (const QRect& available : {QRect(0, 0, 1280, 690), QRect(0, 0, 960, 516)}) {
      WindowFixture f;
      MainWindow& w = f.open();
      // Moving the window away from the origin first means fit_into must also bring the position
      // inside the area, because contains() checks the whole geometry and not only the size.
      w.move(200, 150);
      w.fit_into(available);
      // The minimum size must shrink as well, or the window could never be made small enough for
      // the area.
      QVERIFY(w.minimumWidth() <= available.width());
      QVERIFY(w.minimumHeight() <= available.height());
      QVERIFY2(available.contains(w.geometry()),
               qPrintable(QStringLiteral("%1x%2").arg(w.width()).arg(w.height())));
    }
    // On a screen with room the sizes stay as they are.
    WindowFixture f;
    MainWindow& w = f.open();
    // An area with room to spare leaves both the 900 × 600 minimum and the 1280 × 780 starting
    // size untouched.
    w.fit_into(QRect(0, 0, 2560, 1400));
    QCOMPARE(w.minimumSize(), QSize(900, 600));
    QCOMPARE(w.size(), QSize(1280, 780));
  }

  void the_next_start_opens_as_the_window_was_left() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    // Holds the splitter position read back from the first window, for comparison after the next
    // start.
    int left = 0;
    {
      MainWindow& w = f.open();
      show_at(w, 1400, 820);
      find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("未読"));
      find<QComboBox>(w, "filter_importance")->setCurrentText(QStringLiteral("中"));
      find<QComboBox>(w, "filter_source_type")->setCurrentText(QStringLiteral("省庁RSS"));
      find<QComboBox>(w, "filter_source")->setCurrentText(QStringLiteral("国税庁"));
      find<QCheckBox>(w, "hide_low")->setChecked(true);
      find<QCheckBox>(w, "show_out_of_scope")->setChecked(true);
      find<QLineEdit>(w, "search")->setText(QStringLiteral("お知らせ"));
      // The first call sorts by date, and the second call on the same column reverses the order.
      w.article_list()->sort_by("date");
      w.article_list()->sort_by("date");  // descending now
      find<QTreeView>(w, "article_list")->header()->resizeSection(ArticleListModel::source, 210);
      QTRY_COMPARE(find<QSplitter>(w, "split")->sizes().value(0), 1400 * 68 / 100);
      find<QSplitter>(w, "split")->setSizes({700, 600});
      // The value is read back rather than taken from the setSizes request, because the splitter
      // can adjust the sizes it was asked for.
      left = find<QSplitter>(w, "split")->sizes().value(0);
      w.close();
    }
    // A second window opened on the same fixture and store, which has to come back with the state
    // the first one was left in.
    MainWindow& again = f.open();
    QCOMPARE(again.size(), QSize(1400, 820));
    QCOMPARE(find<QComboBox>(again, "filter_status")->currentText(), QStringLiteral("未読"));
    QCOMPARE(find<QComboBox>(again, "filter_importance")->currentText(), QStringLiteral("中"));
    QCOMPARE(find<QComboBox>(again, "filter_source_type")->currentText(),
             QStringLiteral("省庁RSS"));
    QCOMPARE(find<QComboBox>(again, "filter_source")->currentText(), QStringLiteral("国税庁"));
    QVERIFY(find<QCheckBox>(again, "hide_low")->isChecked());
    QVERIFY(find<QCheckBox>(again, "show_out_of_scope")->isChecked());
    // Every filter and check box comes back as it was left, but the search text does not.
    QVERIFY(find<QLineEdit>(again, "search")->text().isEmpty());
    // With the restored filters and an empty search, only article 8 of the twelve seeded articles
    // is listed.
    QCOMPARE(shown_ids(again), QList<qint64>{8});
    QHeaderView* heading = find<QTreeView>(again, "article_list")->header();
    QCOMPARE(heading->sortIndicatorSection(), int(ArticleListModel::date));
    QCOMPARE(heading->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(heading->sectionSize(ArticleListModel::source), 210);
    // The shared direction flag goes on from where it was: the next click sorts ascending.
    again.article_list()->sort_by("title");
    QCOMPARE(heading->sortIndicatorOrder(), Qt::AscendingOrder);
    // The window is shown again at the same size, and the divider is measured only after the
    // window's own placement on start has run.
    show_at(again, 1400, 820);
    QTest::qWait(200);  // past the start's own placing of the divider
    QCOMPARE(find<QSplitter>(again, "split")->sizes().value(0), left);

    // A publisher that has no articles any more falls back to すべて.
    again.close();
    // Articles 8 and 9 are removed before the third start, so the saved publisher 国税庁 has nothing
    // left to list.
    norta::db::delete_article(f.store, 8);
    norta::db::delete_article(f.store, 9);
    MainWindow& third = f.open();
    QCOMPARE(find<QComboBox>(third, "filter_source")->currentText(), QStringLiteral("すべて"));
    // open_only is set in this third window and must still be checked in the fourth.
    find<QCheckBox>(third, "open_only")->setChecked(true);
    third.close();
    MainWindow& fourth = f.open();
    QVERIFY(find<QCheckBox>(fourth, "open_only")->isChecked());
  }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot as a test.
QTEST_MAIN(WindowFitTest)
#include "test_window_fit.moc"
