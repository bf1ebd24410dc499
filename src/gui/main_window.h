#pragma once
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "main_window_constants.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPoint;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTreeView;

namespace norta::gui {

class ArticleListModel;
class DetailPane;
class Prompts;

// What the window needs from outside: where the store lives, the program folder (for the icon
// beside the executable), and the message boxes and save dialog.
struct MainWindowDeps {
  norta::db::Store store;
  std::filesystem::path program_dir;
  Prompts* prompts;
};

// The program's one top-level window: header, toolbar, filter bar, the article list beside the
// detail pane, and the footer. The list, the update run, the export and the dialog openers are
// members too; each group lives in a file of its own (main_window_*.cpp, csv_export.cpp).
class MainWindow final : public QMainWindow, public MainWindowConstants {
  Q_OBJECT

 public:
  // Builds the whole window and loads the list. A DatabaseError from creating or migrating the
  // store propagates to the caller.
  explicit MainWindow(MainWindowDeps deps, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The maker's series page and brand, build settings.
  static const char* const QUORVIX_SERIES_URL;
  static const char* const BRAND_NAME;

  // ---- Frame -------------------------------------------------------------------------------
  void _apply_window_icon();
  void _apply_style();
  void _build_ui();
  void _build_header();
  void _build_toolbar();
  void _build_filter_bar();
  void _build_main();
  void _build_promo(QWidget* right_pane);
  void _build_footer();
  void _set_initial_sash();

  // ---- Article list ------------------------------------------------------------------------
  void _load_articles();
  void _refresh_source_combo();
  void _refresh_tree();
  void _on_select();
  void _build_context_menu();
  // A right press at `pos`, in the coordinates of the list's viewport.
  void _on_tree_right_click(const QPoint& pos);
  void _refresh_context_menu_marks(const QString& current_status);
  void _change_selected_status(const QString& status);
  void _update_article_status(std::int64_t article_id, const QString& status);
  void _delete_selected_article();
  // Sorts the shown rows by the column with this id; one direction flag for all columns.
  void _sort_by(std::string_view col);

  // ---- Update run --------------------------------------------------------------------------
  void _check_update();
  void _restore_idle_status();

  // ---- Export and dialogs ------------------------------------------------------------------
  void _export_csv();
  void _open_keyword_editor();
  void _open_source_settings();
  void _open_data_management();
  void _open_help();
  void _on_articles_cleared();

  // ---- Window state ------------------------------------------------------------------------
  // The articles of the last load, in the store's order. Shared, so the detail pane can keep
  // the record it shows alive across a reload.
  std::shared_ptr<std::vector<db::Article>> _articles;

  // The filter variables are the filter bar's widgets; the publisher filter's value is the
  // current text of _source_combo.
  QComboBox* _filter_status = nullptr;
  QComboBox* _filter_importance = nullptr;
  QComboBox* _filter_source_type = nullptr;
  QComboBox* _source_combo = nullptr;
  QCheckBox* _hide_low = nullptr;

  // The text variables are the labels that show them.
  QLabel* _last_check_var = nullptr;
  QLabel* _fetch_status_var = nullptr;
  QLabel* _count_var = nullptr;
  QLabel* _progress_lbl_widget = nullptr;  // shows _progress_label
  QProgressBar* _progress_bar = nullptr;   // shows _progress_var (0 to 100)
  // Holds the bar and its text left of the count text; hidden outside a run.
  QWidget* _progress_box = nullptr;
  QPushButton* _update_btn = nullptr;

  QTreeView* _tree = nullptr;
  ArticleListModel* _model = nullptr;
  QSplitter* _paned = nullptr;
  DetailPane* _detail = nullptr;
  QMenu* _context_menu = nullptr;
  bool _sort_reverse = false;

  QWidget* _header = nullptr;
  QWidget* _toolbar = nullptr;
  QHBoxLayout* _toolbar_layout = nullptr;
  QWidget* _filter_bar = nullptr;
  QWidget* _footer = nullptr;

 private:
  QString _filter_source() const;
  // The article id of the first selected row, or none (no selection, the empty-state row).
  std::optional<std::int64_t> _selected_article_id() const;
  void _on_memo_saved(qint64 article_id, const QString& memo);

  db::Store _store;
  std::filesystem::path _program_dir;
  Prompts* _prompts;
};

}  // namespace norta::gui
