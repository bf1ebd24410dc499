#pragma once
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "auto_checker.h"
#include "db/database.h"
#include "main_window_constants.h"
#include "services/fetcher.h"
#include "services/run_report.h"
#include "services/sources/sites.h"
#include "update_run.h"

class QCloseEvent;
class QRect;
class QSplitter;
class QTimer;

namespace norta::gui {

class ArticleList;
class DetailPane;
class HeaderBar;
class Prompts;
class StoreCheck;
class StoreCompaction;
class Toolbar;
class Tray;
class WheelRouter;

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
  // When the schedule is looked at and the clock it reads.
  AutoCheckTiming auto_check = {};
  // Whether the desktop has a tray (the program asks QSystemTrayIcon); without one the window
  // closes as it always did, and automatic checks run only while it is open.
  bool tray_available = false;
};

// The program's one top-level window. It composes the header, the toolbar, the article list
// with its filter bar and counts, the detail pane, the information panel and the footer, and
// wires them to the update run, the CSV export and the dialogs. Widgets are found by object
// name; what a user does with the window is its public interface.
class TeamLive;

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the whole window and loads the list. A DatabaseError from creating or migrating the
  // store propagates to the caller. The application style is installed by the program first.
  explicit MainWindow(MainWindowDeps deps, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The maker's series page and brand, build settings.
  static const char* const QUORVIX_SERIES_URL;
  static const char* const BRAND_NAME;

  // The article list part, with its filter bar.
  ArticleList* article_list() const { return list_; }
  // The update button's action: starts one run unless one is running.
  void check_update();
  // The stop button's action: ends the run under way, keeping the sources done so far.
  void stop_update();
  // Replaces a passing run status with "最終確認：" and the stored time.
  void restore_idle_status();
  // The "CSV出力" button's action.
  void export_csv();
  // Checks the store for damage off the UI thread; the program calls it once the window is up.
  // A damaged file is kept under a new name, a new store replaces it, the list is read again and
  // a box says where the old file lies.
  void check_store();
  // Keeps the window inside a screen's available area (under a large scale factor the
  // 1280 × 780 start size and the 900 × 600 minimum may not fit): the minimum shrinks to the
  // area, the size and the position follow. The program calls it before it shows the window.
  void fit_into(const QRect& available);
  // Writes size, position, divider, column widths, filters and sort to the store (the window
  // does so when it closes).
  void save_state();

  // An update run started by the schedule: the sources visited within the hour or waiting after
  // failures are left out, no box is shown at its end, and a notice tells what it added. Does
  // nothing while a run is going or when every source is waiting.
  void start_automatic_check();
  // The tray, with the last notice given (it shows nothing where the desktop has no tray).
  Tray* tray() const { return tray_; }
  // Shows the window again from the tray or for a later start of the program.
  void show_from_tray();
  // A notice's click: the window shows with the article selected, the filters cleared when
  // they hide it.
  void show_noticed_article(qint64 article_id);
  // Updates the unread count of the title and the tray now (it otherwise follows the list).
  void update_unread_counts();

 signals:
  // The start-up check has ended, whatever its verdict.
  void store_checked();
  // The window has closed for good (終了 in the tray, or closing it without staying there): the
  // program ends.
  void quit_requested();

 protected:
  // Closing during a run cancels it and waits for the worker, so no thread outlives the window.
  void closeEvent(QCloseEvent* event) override;

 private:
  void apply_window_icon();
  void apply_window_style();
  void build_ui();
  void set_initial_split();
  // Puts back what save_state wrote at the last close; missing or odd values are skipped.
  void restore_state();
  void show_article(qint64 article_id);
  void on_run_stopped(const std::vector<services::SourceResult>& per_source);
  void show_report_box(const services::RunReport& report);
  void on_run_finished(const std::vector<services::SourceResult>& per_source,
                       const std::string& fatal_error);
  void open_keyword_editor();
  void open_source_settings();
  void open_data_management();
  void open_help();
  void open_health();
  void on_articles_cleared();
  void show_stored_last_checked();
  void open_store();
  void on_store_checked(const QString& kept_as, const QString& failure);
  // After a reload: the pane empties when its article is no longer listed.
  void on_list_reloaded();
  void build_automatic_checks(AutoCheckTiming timing, bool tray_available);
  void finish_automatic_run(const services::RunReport& report);
  // Brings the store's list of sources told as failing up to date; with `tell`, one notice for
  // those that have just turned failing.
  void note_turned_failing(bool tell);
  // Closing with automatic checks on and a tray: true when the window goes to the tray instead
  // (asked once, the answer remembered).
  bool keep_running_in_tray();
  void quit_from_tray();

  db::Store store_;
  std::filesystem::path program_dir_;
  Prompts* prompts_;
  WheelRouter* wheel_router_ = nullptr;
  UpdateRun* update_run_ = nullptr;
  HeaderBar* header_ = nullptr;
  Toolbar* toolbar_ = nullptr;
  ArticleList* list_ = nullptr;
  DetailPane* pane_ = nullptr;
  QSplitter* split_ = nullptr;
  StoreCheck* store_check_ = nullptr;
  StoreCompaction* compaction_ = nullptr;
  // Where a store found damaged while opening it was kept; told once the window is up.
  QString damaged_at_open_;
  // The divider as the user left it, put back in place of the start's 68 %.
  QList<int> remembered_split_;
  AutoChecker* auto_checker_ = nullptr;
  Tray* tray_ = nullptr;
  QTimer* unread_timer_ = nullptr;
  // The highest article id before the automatic run under way: those above it are its news.
  std::int64_t last_id_before_run_ = 0;
  bool quitting_ = false;

  // ---- Working as a team (main_window_team.cpp) ----
  void build_team_live();
  void on_run_refused(const QString& text);
  void on_teammate_changed_article(qint64 article_id);
  void on_team_articles_added();
  void on_team_lease_changed();
  TeamLive* team_live_ = nullptr;
  // Another member's run refused ours: the list is read again when that run ends.
  bool awaiting_team_run_ = false;
};

}  // namespace norta::gui
