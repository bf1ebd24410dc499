#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/database.h"

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QPoint;
class QPushButton;
class QTreeView;

namespace norta::gui {

class ArticleListModel;
class FilterBar;
class Prompts;

// What the list keeps between starts: the filters, the sort and the column widths.
struct ListState {
  QString status;
  QString importance;
  QString source_type;
  QString source;
  bool hide_low = false;
  bool open_only = false;
  // 「対象外も表示」: the articles none of whose hit keywords is switched on any more.
  bool show_out_of_scope = false;
  // A column id, or empty for the store's order.
  QString sort_column;
  bool sort_descending = false;
  std::vector<int> column_widths;
};

// The article list under its filter bar, with the count text: it loads the filtered articles, sorts
// them by a heading, and is the one place where the user changes an article's status or deletes
// one (the context menu of a row). The window lays out the three widgets it makes.
class ArticleList final : public QObject {
  Q_OBJECT

 public:
  ArticleList(db::Store store, Prompts* prompts, QWidget* dialog_parent, QObject* parent);

  FilterBar* filter_bar() const { return filter_bar_; }
  QTreeView* view() const { return view_; }
  QLabel* count_label() const { return count_label_; }

  // Reads the publisher choices and the filtered articles again; the selection is lost.
  void reload();
  // Another member changed this article: its row shows the change in place; when the row was
  // not read yet, or the article is gone, the list is read again.
  void show_teammate_change(std::int64_t id, const std::optional<db::Article>& article);
  // Reads the list again with the same articles selected and the same place in view: another
  // member's work changed what it holds.
  void reload_keeping_place();
  // A reload for changed filters or search: the list opens at its top, or at the selected row
  // when that article is still listed (it stays selected).
  void apply_filters();
  // Every filter and the search back to showing everything, as 「絞り込みを解除」 does; when only
  // articles out of scope are stored, they are shown too.
  void clear_filters();
  // Selects the article and brings it into view; when the filters or the search hide it, they
  // are cleared first. False when the article is not stored (any more).
  bool select_article(std::int64_t id);
  ListState state() const;
  // Puts filters, sort and widths back before the first reload. A choice the combo box no
  // longer offers (a publisher without articles) leaves it at すべて.
  void restore(const ListState& state);
  // Orders the rows by the column with this id; one direction flag for all columns, so clicks
  // on any heading alternate ascending and descending. The order holds through every reload.
  void sort_by(std::string_view column_id);
  // The article of the current row when it is selected, else of the first selected row, or none.
  std::optional<std::int64_t> selected_id() const;
  // The articles of every selected row, top to bottom.
  std::vector<std::int64_t> selected_ids() const;
  // Sets the status of every selected row in one store transaction; the rows stay selected.
  void change_selected_status(const QString& status);
  // Asks once, then deletes every selected row; the row after them takes the selection.
  void delete_selected_article();
  // Opens the official page of the current row (http and https only).
  void open_current_article();
  // Pops the context menu up at the current row, as the Menu key and Shift+F10 do.
  void show_menu_at_current();
  // 「カレンダーに追加」 for the selected row: its deadline as an .ics file.
  void add_selected_to_calendar();
  // The shown articles in the store's order, whatever the current sort.
  std::vector<std::int64_t> ids_in_load_order() const;
  std::int64_t shown_count() const;
  // Shows a text in place of the counts (while a run is on); the next count replaces it.
  void show_count_text(const QString& text);
  // The search text the shown rows were loaded with, trimmed; empty without a search.
  QString applied_search() const { return applied_search_; }
  // Whether the article is among the shown rows.
  bool is_listed(std::int64_t id) const;
  // Status changes on more rows than this are asked about first.
  static constexpr std::size_t ASK_ABOVE_ROWS = 100;
  // Whether the last status change or delete can still be undone.
  bool can_undo() const { return undo_.has_value(); }
  // Undoes the last status change (every row it changed) or the last delete (every article
  // back whole, with its id); once.
  void undo();
  // What was done stays done: an update run, a clear and closing the window end the chance.
  void drop_undo();

 signals:
  // The selected row changed to this article.
  void article_selected(qint64 article_id);
  void status_changed(qint64 article_id, const QString& status);
  void article_deleted(qint64 article_id);
  // The rows were loaded with another search text (trimmed; empty: no search).
  void search_applied(const QString& text);
  // The rows are about to be read again; then read (the shown article may have left them).
  void about_to_reload();
  void reloaded();
  // A status change or delete that can be undone, described for the status line; the chance
  // ended; an undo done (or failed), described.
  void undo_offered(const QString& text);
  void undo_dropped();
  void undone(const QString& text);

 private:
  void build_view();
  void build_context_menu();
  void build_empty_panel();
  // The text over an empty list: why it is empty, and the way out of a filter that matches
  // nothing.
  void show_empty_panel(bool store_empty);
  void place_empty_panel();
  // Down or Enter in the search box: the search now, and the first result selected in the list.
  void go_to_first_result();
  // Loads the rows under the current filters and search; tells the pane when the search moved.
  void load_rows();
  // Shows the counts; the store's totals are read again unless `reread` is false.
  void refresh_counts(bool reread = true);
  void show_sort_indicator();
  void on_select();
  void on_right_click(const QPoint& pos);
  // Relabels the menu for the selection: one row marks its status, many rows name the count.
  void label_menu();
  void popup_menu(const QPoint& global_pos);
  // The triage keys while the list has focus; true when the key was one of them.
  bool handle_key(const QKeyEvent& key);
  std::vector<int> selected_rows() const;
  // Selects the row at `row`, or the last row when the list is shorter; nothing when empty.
  void select_row_at(int row);
  void offer_undo(std::vector<db::StatusBefore> statuses, std::vector<db::Article> deleted,
                  const QString& text);
  // Selects the rows of these articles that are listed; the first becomes the current row.
  void select_ids(const std::vector<std::int64_t>& ids);
  enum class Reload { plain, keeping_selection };
  // True when a store call waits: the reload runs once no call waits any more.
  bool defer_reload(Reload kind);
  void retry_pending_reload();
  static constexpr int DEFERRED_RELOAD_RETRY_MS = 50;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  db::Store store_;
  Prompts* prompts_;
  QWidget* dialog_parent_;
  ArticleListModel* model_ = nullptr;
  bool sort_descending_ = false;
  // The store's totals as last read or, after a status change, as that change moved them.
  db::ListTotals totals_;

  FilterBar* filter_bar_ = nullptr;
  QAction* calendar_action_ = nullptr;
  QString applied_search_;
  QTreeView* view_ = nullptr;
  QLabel* count_label_ = nullptr;
  QMenu* context_menu_ = nullptr;
  // The last status change or delete, as it can be undone: the statuses it replaced, or the
  // articles it deleted.
  struct UndoStep {
    std::vector<db::StatusBefore> statuses;
    std::vector<db::Article> deleted;
  };
  std::optional<UndoStep> undo_;
  QWidget* empty_panel_ = nullptr;
  QLabel* empty_text_ = nullptr;
  QPushButton* clear_filters_button_ = nullptr;
  std::optional<Reload> pending_reload_;
  // Set while the selection is put back after a reload: the pane shows that article already.
  bool reselecting_ = false;
};

}  // namespace norta::gui
