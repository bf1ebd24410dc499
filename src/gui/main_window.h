#pragma once
#include <QMainWindow>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/database.h"
#include "main_window_constants.h"
#include "net/http_client.h"
#include "services/fetcher.h"
#include "services/run_progress.h"
#include "services/sources/sites.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPoint;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTimer;
class QTreeView;

namespace norta::gui {

class ArticleListModel;
class DetailPane;
class Prompts;

// Makes the HTTP client of one update run. The client must end a running transfer within a
// second once `cancel` is set (the window sets it when it closes during a run).
using HttpClientFactory =
    std::function<std::unique_ptr<net::HttpClient>(const std::atomic<bool>* cancel)>;

// What the window needs from outside: where the store lives, the program folder (for the icon
// beside the executable), the message boxes and save dialog, and what an update run fetches
// with.
struct MainWindowDeps {
  norta::db::Store store;
  std::filesystem::path program_dir;
  Prompts* prompts;
  // The official sites' origins.
  sources::Sites sites = sources::default_sites();
  // The adapters by source kind. The program passes services::default_adapters(); with the
  // empty default every source of a run reports its kind as unsupported.
  services::AdapterTable adapters = {};
  // The program passes one that makes a net::CurlHttpClient. There is no default here, so the
  // GUI library does not pull in the transfer code; a run without a factory ends as a fatal
  // error.
  HttpClientFactory http_client_factory = {};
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
  // The update button: starts one run on a worker thread, unless one is running.
  void _check_update();
  void _show_progress(const QString& label_text);
  void _hide_progress();
  void _restore_idle_status();
  // Worker thread: the run itself; posts _on_fetch_done whatever happens.
  void _fetch_thread();
  // Worker thread: the run's progress callback; posts the toolbar update.
  void _on_progress(int current, int total, const std::string& source_name,
                    const std::string& phase);
  // UI thread: stores the time of the run, reloads the list and shows the report.
  void _on_fetch_done(const std::vector<services::SourceResult>& per_source,
                      const std::string& fatal_err);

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
  // After a run: the bar leaves after 1.5 s, the status text returns to idle after 5 s. A new
  // run stops both, so they never act on its progress.
  QTimer* _hide_progress_timer = nullptr;
  QTimer* _restore_idle_timer = nullptr;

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

 protected:
  // Closing during a run cancels it and waits for the worker, so no thread outlives the window.
  void closeEvent(QCloseEvent* event) override;

 private:
  QString _filter_source() const;
  // The article id of the first selected row, or none (no selection, the empty-state row).
  std::optional<std::int64_t> _selected_article_id() const;
  void _on_memo_saved(qint64 article_id, const QString& memo);

  void _build_update_timers();
  // UI thread: one posted progress step.
  void _apply_progress(const services::ProgressUpdate& update);
  // Cancels a running run and joins its worker; the run's posted end is then ignored.
  void _stop_worker();

  db::Store _store;
  std::filesystem::path _program_dir;
  Prompts* _prompts;
  sources::Sites _sites;
  services::AdapterTable _adapters;
  HttpClientFactory _http_client_factory;

  // The run's worker. It reads only the members above, which stay unchanged while it lives,
  // and reaches the window only by posting to the UI thread. Joined before the window goes.
  std::thread _worker;
  // Set when the window closes during a run: the HTTP client ends its transfer and the run
  // stops before the next source.
  std::atomic<bool> _cancel{false};
  bool _running = false;  // UI thread only
};

}  // namespace norta::gui
