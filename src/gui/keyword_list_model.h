#pragma once
#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

namespace norta::gui {

// The rows of the keyword editor's list: check cell, category, text. The rows are a view of
// the dialog's working list, rebuilt whole at every refresh.
class KeywordListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { CHECK = 0, CATEGORY = 1, TEXT = 2, COLUMN_COUNT = 3 };
  // The row's keyword id, its identity inside the dialog.
  static constexpr int ID_ROLE = Qt::UserRole + 1;
  static constexpr int ROW_HEIGHT = 30;

  // The check cell's texts.
  static constexpr const char* CHECK_ON = "☑ 対象";
  static constexpr const char* CHECK_OFF = "☐ 対象外";

  // The colours the rows are drawn in, handed in by the dialog that owns the table.
  struct Colors {
    QColor text;     // a switched-on keyword
    QColor muted;    // a switched-off keyword
    QColor row_alt;  // the tint of every second row
  };

  struct Row {
    std::int64_t id = 0;
    bool enabled = true;
    QString category;
    QString text;
  };

  explicit KeywordListModel(Colors colors, QObject* parent = nullptr);

  void set_rows(std::vector<Row> rows);
  const std::vector<Row>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  Colors colors_;
  std::vector<Row> rows_;
};

}  // namespace norta::gui
