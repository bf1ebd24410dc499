#pragma once
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "db/records.h"

// The rows of the article list. It reads the window's loaded records in place and turns a
// record into cell text only when the view asks for a visible cell, so a reload of 100,000
// articles costs one pass over the records and no conversion; sorting compares the stored UTF-8
// bytes, whose order is the order of the code points.
namespace norta::gui {

class ArticleListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column : int { importance, date, category, source, title, keywords, status, column_count };

  struct ColumnSpec {
    const char* id;
    const char* heading;
    int width;
    bool centred;
  };
  static constexpr std::array<ColumnSpec, column_count> COLUMNS = {{
      {"importance", "重要度", 55, true},
      {"date", "日付", 90, true},
      {"category", "種別", 100, true},
      {"source", "発信元", 150, false},
      {"title", "タイトル", 380, false},
      {"keywords", "関連キーワード", 180, false},
      {"status", "ステータス", 80, true},
  }};
  static constexpr int ROW_HEIGHT = 32;
  static constexpr const char* EMPTY_ROW_ID = "empty";

  // The row's style names (imp_high, imp_mid, imp_low, st_unread, row_odd, empty_state).
  static constexpr int StylesRole = Qt::UserRole + 1;
  // The row id: the article id as decimal text, or "empty".
  static constexpr int RowIdRole = Qt::UserRole + 2;

  explicit ArticleListModel(QObject* parent = nullptr);

  // Shows the records in their order; an empty list shows the single empty-state row.
  void set_articles(std::shared_ptr<const std::vector<db::Article>> articles);

  // Orders the rows by the text of `column`, then by row id as text; rows keep their styles.
  void sort_rows(int column, bool descending);

  // The index into the loaded records of a row, or -1 for the empty-state row and bad rows.
  std::ptrdiff_t record_index(int row) const;
  QString row_id(int row) const;
  bool is_empty_state() const { return empty_state_; }

  // The column of a column id, or -1.
  static int column_of(std::string_view id);
  // The cell text of a record, as UTF-8 pointing into the record or at a constant.
  static std::string_view cell_text(const db::Article& article, int column);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QVariant empty_row_data(int column, int role) const;

  std::shared_ptr<const std::vector<db::Article>> articles_;
  // Row r shows record order_[r]; the record's position at load time fixes its row_odd tint.
  std::vector<std::uint32_t> order_;
  bool empty_state_ = true;

  QFont unread_font_;
  QFont empty_font_;
  std::array<QColor, 3> importance_colors_;  // imp_low, imp_mid, imp_high
  QColor muted_;
  QColor row_odd_;
};

}  // namespace norta::gui
