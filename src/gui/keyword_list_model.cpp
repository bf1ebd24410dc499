/*
 * A flat three-column table model over rows the dialog hands in whole through set_rows. data()
 * turns each Row into its cell text, alignment, colours, fixed height and id, and headerData()
 * names the three columns. The model never edits rows itself: every change comes from the dialog
 * rebuilding the list and calling set_rows again.
 */
#include "keyword_list_model.h"

#include <QColor>
#include <QSize>

namespace norta::gui {

KeywordListModel::KeywordListModel(Colors colors, QObject* parent)
    : QAbstractTableModel(parent), colors_(std::move(colors)) {}

void KeywordListModel::set_rows(std::vector<Row> rows) {
  // The reset brackets the swap so attached views read every row afresh. Indexes held from before,
  // such as a selection, no longer point at the new rows.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int KeywordListModel::rowCount(const QModelIndex& parent) const {
  // A table has no children, so any valid parent gets zero rows and zero columns.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int KeywordListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant KeywordListModel::data(const QModelIndex& index, int role) const {
  // Indexes outside the current rows, for example ones kept from before a reset, yield an empty
  // value.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case CHECK:
          return QString::fromUtf8(row.enabled ? CHECK_ON : CHECK_OFF);
        case CATEGORY:
          return row.category;
        case TEXT:
          return row.text;
        default:
          return {};
      }
    case Qt::TextAlignmentRole:
      return index.column() == CHECK ? QVariant(Qt::AlignCenter)
                                     : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      // Applies to all three cells of the row, so a switched-off keyword is greyed across the
      // whole line.
      return row.enabled ? colors_.text : colors_.muted;
    case Qt::BackgroundRole:
      // Counted on the rows as now displayed: the 2nd, 4th ... row is tinted.
      if (index.row() % 2 == 1) return colors_.row_alt;
      return {};
    case Qt::SizeHintRole:
      // Fixes every row at ROW_HEIGHT, 30 pixels.
      return QSize(10, ROW_HEIGHT);
    case ID_ROLE:
      // The id goes out as qlonglong so the dialog can read it back with toLongLong.
      return QVariant::fromValue<qlonglong>(row.id);
    default:
      return {};
  }
}

QVariant KeywordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only the horizontal header gets texts; the vertical header shows nothing.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case CHECK:
      return QStringLiteral("確認対象");
    case CATEGORY:
      return QStringLiteral("カテゴリ");
    case TEXT:
      return QStringLiteral("キーワード・法令名");
    default:
      return {};
  }
}

}  // namespace norta::gui
