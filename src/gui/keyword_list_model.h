#pragma once
#include <QAbstractTableModel>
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

  struct Row {
    std::int64_t id = 0;
    bool enabled = true;
    QString category;
    QString text;
  };

  explicit KeywordListModel(QObject* parent = nullptr);

  void set_rows(std::vector<Row> rows);
  const std::vector<Row>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<Row> rows_;
};

}  // namespace norta::gui
