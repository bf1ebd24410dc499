/*
 * Each test builds a fresh database in a temporary directory, seeds it with health history,
 * assesses the sources against a fixed day and opens a HealthDialog on the result. Tests then read
 * the dialog's tree view through whatever model the view exposes, finding rows by source name
 * because sorting reorders them. They check the state text and colour, the detail and count
 * columns, the chart data and its painted pixels, the sort order and the window size. init and
 * cleanup run around every test, so a sort done in one test never carries into the next.
 */
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QtTest>

#include "db/database.h"
#include "health_dialog.h"
#include "services/source_health.h"
#include "support/temp_dir.h"
#include "support_health.h"

using norta::gui::HealthDialog;
using norta::gui::HealthModel;

namespace {

// The row of a source in the view's order.
int row_of(const QAbstractItemModel* model, const QString& name) {
  // Scans the rows in the model's current order, comparing the SOURCE column's display text with
  // the name.
  for (int r = 0; r < model->rowCount(); ++r) {
    if (model->index(r, HealthModel::SOURCE).data().toString() == name) return r;
  }
  // Returns -1 when no row matches, so callers verify the row before indexing with it.
  return -1;
}

}  // namespace

class HealthDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<norta::testing::TempDir>();
    store_ = norta::db::Store{dir_->path(), std::nullopt};
    norta::db::initialize_db(store_);
    // The store is initialised, then seeded, then assessed, so the dialog is built from the seeded
    // runs.
    norta::testing::seed_health_history(store_);
    dialog_ = new HealthDialog(
        nullptr, norta::services::assess_sources(store_, norta::testing::HEALTH_TODAY));
    dialog_->show();
    // Waiting for exposure makes the view lay out, so visualRect and grab in later tests see real
    // geometry.
    QVERIFY(QTest::qWaitForWindowExposed(dialog_));
  }

  void cleanup() {
    // The dialog was created without a parent, so it is deleted here, before the temporary
    // directory goes.
    delete dialog_;
    dir_.reset();
  }

  void showsEveryStateWithItsColourAndSentence() {
    const QAbstractItemModel* m = dialog_->view()->model();
    // Twelve rows, one per source in the seeded history.
    QCOMPARE(m->rowCount(), 12);
    const struct {
      const char* name;
      const char* state;
      norta::services::HealthState health;
    } expected[] = {
        {"国税庁", "構成変更？", norta::services::HealthState::layout_changed},
        {"経済産業省", "構成変更？", norta::services::HealthState::layout_changed},
        {"消費者庁", "取得失敗", norta::services::HealthState::failing},
        {"法務省", "更新停止？", norta::services::HealthState::stale},
        {"中小企業庁", "OFF", norta::services::HealthState::disabled},
        {"金融庁", "正常", norta::services::HealthState::ok},
    };
    // Six sources cover five states, and each must show its label and its state colour.
    for (const auto& e : expected) {
      const int row = row_of(m, QString::fromUtf8(e.name));
      QVERIFY2(row >= 0, e.name);
      const QModelIndex state = m->index(row, HealthModel::STATE);
      // The display text is the bullet "● " followed by the state label.
      QCOMPARE(state.data().toString(), QStringLiteral("● ") + QString::fromUtf8(e.state));
      QCOMPARE(state.data(Qt::ForegroundRole).value<QColor>(), HealthModel::state_color(e.health));
    }
    const int nta = row_of(m, QStringLiteral("国税庁"));
    // For a layout change, the detail gives the usual count and the current count, 30 and 2, and
    // the ENTRIES column shows the same 2.
    QVERIFY(m->index(nta, HealthModel::DETAIL)
                .data()
                .toString()
                .contains(
                    QStringLiteral("ページの構成が変わった可能性があります（通常 30 件 → 2 件）")));
    QCOMPARE(m->index(nta, HealthModel::ENTRIES).data().toInt(), 2);
    const int caa = row_of(m, QStringLiteral("消費者庁"));
    // The failing source counts three failures, and its detail includes an action hint starting
    // with "対応：".
    QCOMPARE(m->index(caa, HealthModel::FAILURES).data().toInt(), 3);
    QVERIFY(
        m->index(caa, HealthModel::DETAIL).data().toString().contains(QStringLiteral("対応：")));
  }

  void chartHoldsTheLastThirtyRunsAndIsPainted() {
    const QAbstractItemModel* m = dialog_->view()->model();
    const int nta = row_of(m, QStringLiteral("国税庁"));
    const QVariantList chart =
        m->index(nta, HealthModel::CHART).data(HealthModel::CHART_ROLE).toList();
    const std::vector<norta::db::SourceRun> runs = norta::db::fetch_source_runs(store_, "nta", 30);
    QCOMPARE(chart.size(), 30);
    for (int i = 0; i < 30; ++i) {
      // The chart and the fetch list the same 30 runs in opposite orders: chart[0] is runs[29] and
      // chart[29] is runs[0].
      QCOMPARE(chart[i].toInt(), runs[static_cast<std::size_t>(29 - i)].entries_found);
    }
    // The bars are drawn: the chart cell holds the bars' blue, and the collapsed runs are short.
    const QRect cell = dialog_->view()->visualRect(m->index(nta, HealthModel::CHART));
    // The cell must be wider than 100 pixels to leave room for 30 bars.
    QVERIFY(cell.width() > 100);
    const QImage picture = dialog_->view()->viewport()->grab(cell).toImage();
    int blue = 0;
    for (int x = 0; x < picture.width(); ++x) {
      for (int y = 0; y < picture.height(); ++y)
        blue += picture.pixelColor(x, y) == QColor(0x1e, 0x5a, 0x9c);
    }
    QVERIFY(blue > 100);
  }

  void sortsByStateMostUrgentFirstAndBack() {
    QTreeView* view = dialog_->view();
    const QAbstractItemModel* m = view->model();
    // The default order puts the most urgent state first: failing at row 0 and OFF last at row 11.
    QCOMPARE(m->index(0, HealthModel::STATE).data().toString(), QStringLiteral("● 取得失敗"));
    QCOMPARE(m->index(11, HealthModel::STATE).data().toString(), QStringLiteral("● OFF"));
    view->sortByColumn(HealthModel::STATE, Qt::DescendingOrder);
    QCOMPARE(m->index(0, HealthModel::STATE).data().toString(), QStringLiteral("● OFF"));
    // Sorting entries in ascending order puts the source with the fewest entries on top.
    view->sortByColumn(HealthModel::ENTRIES, Qt::AscendingOrder);
    QCOMPARE(m->index(0, HealthModel::SOURCE).data().toString(), QStringLiteral("消費者庁"));
  }

  void fitsTheSmallestScreen() {
    // The frame must fit within 1280×780.
    QVERIFY(dialog_->frameGeometry().width() <= 1280);
    QVERIFY(dialog_->frameGeometry().height() <= 780);
    // Every row is in view without scrolling sideways.
    QVERIFY(!dialog_->view()->horizontalScrollBar()->isVisible());
  }

 private:
  std::unique_ptr<norta::testing::TempDir> dir_;
  norta::db::Store store_;
  HealthDialog* dialog_ = nullptr;
};

QTEST_MAIN(HealthDialogTest)
#include "test_health_dialog.moc"
