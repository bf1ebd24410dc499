#pragma once
#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>
#include <vector>

#include "db/database.h"
#include "services/source_health.h"

class QTreeView;
class QSortFilterProxyModel;

namespace norta::gui {

// One row per source: its state, coloured, and what the state rests on.
class HealthModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    STATE,
    SOURCE,
    LAST_SUCCESS,
    NEWEST_ITEM,
    ENTRIES,
    FAILURES,
    DETAIL,
    CHART,
    COLUMN_COUNT
  };
  // The chart's values (a QVariantList of ints, oldest run first) on the CHART column.
  static constexpr int CHART_ROLE = Qt::UserRole + 1;
  // What a column sorts by: the state by severity, counts as numbers, dates as text.
  static constexpr int SORT_ROLE = Qt::UserRole + 2;

  explicit HealthModel(std::vector<services::SourceHealth> rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  static QString state_text(services::HealthState state);
  static QColor state_color(services::HealthState state);

 private:
  std::vector<services::SourceHealth> rows_;
};

// Draws the CHART column: one bar per run, scaled to the row's largest count, so a drop shows.
class ChartDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The 取得状況 window: every source's health from its run history. Application-modal; it
// deletes itself when closed.
class HealthDialog final : public QDialog {
  Q_OBJECT

 public:
  HealthDialog(QWidget* parent, std::vector<services::SourceHealth> rows);
  // Reads every source's health from the store, as of now.
  static std::vector<services::SourceHealth> read_health(const db::Store& store);

  QTreeView* view() const { return view_; }
  QSortFilterProxyModel* sorted() const { return sorted_; }

 private:
  HealthModel* model_ = nullptr;
  QSortFilterProxyModel* sorted_ = nullptr;
  QTreeView* view_ = nullptr;
};

}  // namespace norta::gui
