#pragma once
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/database.h"

// The rows of the article list, read from the store as the view asks for them. A load keeps
// only the ordered ids of the filtered articles; the listed columns of a row are read with the
// rows around it, a page at a time, and a bounded number of pages is kept.
//
// On the local store a page is read at once, when the view first asks for one of its rows. On
// the team store a server may be slow or gone, and the view asks while it paints: the page is
// read on a thread of its own, the rows show empty until it is in, and then they are painted
// again. A page read before the rows changed (a load, a sort, a status change, rows taken out)
// is dropped; one that failed is logged and asked for again after a pause.
namespace norta::gui {

class ArticleListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column : int {
    importance,
    date,
    deadline,
    category,
    source,
    title,
    keywords,
    status,
    column_count
  };

  struct ColumnSpec {
    const char* id;
    const char* heading;
    int width;
    bool centred;
  };
  // The title takes the width the others leave, so they are kept narrow: a long category,
  // publisher or keyword list is cut and shows whole in its tooltip.
  static constexpr std::array<ColumnSpec, column_count> COLUMNS = {{
      {"importance", "重要度", 55, true},
      {"date", "日付", 90, true},
      {"deadline", "締切", 86, true},
      {"category", "種別", 72, true},
      {"source", "発信元", 116, false},
      {"title", "タイトル", 380, false},
      {"keywords", "関連キーワード", 104, false},
      {"status", "ステータス", 76, true},
  }};
  static constexpr int ROW_HEIGHT = 32;
  static constexpr const char* EMPTY_ROW_ID = "empty";
  // Rows read from the store at once, and how many rows are kept read.
  static constexpr int PAGE_ROWS = 200;
  static constexpr std::size_t KEPT_ROWS = 4000;
  // On the team store: the pages waiting to be read (the latest asked for is read first, older
  // ones are forgotten until painted again), and the pause after a failed page read.
  static constexpr std::size_t WAITING_PAGES = 4;
  static constexpr int PAGE_RETRY_MS = 3000;

  // The row's style names (imp_high, imp_mid, imp_low, st_unread, row_odd, empty_state).
  static constexpr int STYLES_ROLE = Qt::UserRole + 1;
  // The row id: the article id as decimal text, or "empty".
  static constexpr int ROW_ID_ROLE = Qt::UserRole + 2;
  // The deadline's colour class, an int of services::DeadlineTone (none without a deadline).
  static constexpr int DEADLINE_TONE_ROLE = Qt::UserRole + 3;

  ArticleListModel(db::Store store, QObject* parent = nullptr);
  ~ArticleListModel() override;
  ArticleListModel(const ArticleListModel&) = delete;
  ArticleListModel& operator=(const ArticleListModel&) = delete;

  // Reads the ids of the articles passing the filters, in the store's order. Throws
  // DatabaseError and then keeps the rows it had.
  void load(const db::ArticleFilters& filters);
  // Orders the shown rows by the text of `column`, equal texts in the store's order; rows keep
  // their load tint. Every later load keeps this order until clear_sort.
  void sort_rows(int column, bool descending);
  void clear_sort();
  // The column the rows are ordered by, or -1 for the store's order.
  int sort_column() const { return sort_column_; }
  bool sort_descending() const { return sort_descending_; }

  // The article of a row, or none for the empty-state row and rows out of range.
  std::optional<std::int64_t> id_at(int row) const;
  // The row of an article, or -1.
  int row_of(std::int64_t id) const;
  // On the team store, reads the rows not read yet through call_store, for a caller that needs
  // them at once (throws what call_store throws); the rows below then answer from them. On the
  // local store nothing: the rows below read their page when they are not read yet.
  void read_now(const std::vector<int>& rows);
  // The status a row shows, read from the store when the row is not read yet (on the team store
  // after read_now only; empty before).
  QString status_of(int row) const;
  // Whether each row shows 未読; read before the store changes, for the two calls below (on the
  // team store, rows not read yet count as not unread).
  std::vector<bool> unread_rows(const std::vector<int>& rows) const;
  // A status written to the store for these rows: they show it at once, nothing else is read
  // again.
  void set_status(const std::vector<int>& rows, const std::vector<bool>& were_unread,
                  const QString& status);
  // Takes these rows out of the list; the others keep their selection and place.
  // A listed row as another member left it. False when the row is not listed or was not read
  // yet, so its unread mark is not known here: the caller reloads to keep the counts right.
  bool update_row(const db::ListRow& row);
  void remove_rows(const std::vector<int>& rows, const std::vector<bool>& were_unread);
  // Whether a row's article has a deadline (a call of the public comment portal).
  bool has_deadline(int row) const;
  // Whether a row's call is still open: it has a deadline that had not passed when it was read.
  // On the team store both are false for a row not read yet.
  bool deadline_open(int row) const;

  // The shown articles in the store's order, whatever the current sort.
  std::vector<std::int64_t> ids_in_load_order() const;
  std::int64_t shown_count() const { return static_cast<std::int64_t>(rows_.size()); }
  std::int64_t shown_unread() const { return shown_unread_; }
  // The articles the last load left out as out of scope.
  std::int64_t hidden_count() const { return hidden_; }
  bool is_empty_state() const { return rows_.empty(); }

  // The column of a column id, or -1.
  static int column_of(std::string_view id);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Entry {
    std::int64_t id;
    std::uint32_t load_position;  // fixes the row_odd tint
  };
  // One read row, its cells already converted for the view.
  struct Shown {
    std::array<QString, column_count> cells;
    int importance_class = 1;  // 0 imp_low, 1 imp_mid, 2 imp_high
    bool unread = false;
    int deadline_tone = 0;  // services::DeadlineTone, counted when the row was read
    bool gone = false;      // a team page read found no such article: it shows empty
  };

  // How a page read's thread reaches the model, while it lives.
  // Where a page read off the UI thread hands its rows over; none once the model goes.
  struct Mailbox {
    std::mutex mutex;
    ArticleListModel* model = nullptr;
  };

  const Shown* shown_row(int row) const;
  void read_page_around(int row) const;
  void keep_rows(const std::vector<db::ListRow>& rows) const;
  static Shown to_shown(const db::ListRow& row);
  QVariant empty_row_data(int column, int role) const;

  // The team store's page reads, one at a time off the UI thread.
  void ask_for_page(int row) const;
  void start_page_read() const;
  void page_read(std::uint64_t generation, int first, int last,
                 const std::vector<std::int64_t>& wanted, std::vector<db::ListRow> rows,
                 const std::string& error);
  // The rows change: a page read before is of no use any more.
  void drop_page_reads();

  db::Store store_;
  db::ArticleFilters filters_;
  std::vector<Entry> rows_;
  std::int64_t shown_unread_ = 0;
  std::int64_t hidden_ = 0;
  int sort_column_ = -1;
  bool sort_descending_ = false;
  mutable std::unordered_map<std::int64_t, Shown> read_;

  std::shared_ptr<Mailbox> mailbox_;
  std::uint64_t generation_ = 0;            // counts the changes of the rows
  mutable std::vector<int> waiting_pages_;  // their first rows, the latest asked for last
  mutable bool page_reading_ = false;
  mutable int reading_first_ = -1;
  mutable std::uint64_t reading_generation_ = 0;
  bool page_reads_paused_ = false;  // after a failure, until the pause is over
  bool failure_logged_ = false;     // since the last page read that worked

  QFont unread_font_;
  QFont empty_font_;
  std::array<QColor, 3> importance_colors_;  // imp_low, imp_mid, imp_high
  QColor muted_;
  QColor row_odd_;
  // The 締切 cell by colour class: open, soon (amber), urgent (red), closed (grey).
  std::array<QColor, 5> deadline_colors_;
};

}  // namespace norta::gui
