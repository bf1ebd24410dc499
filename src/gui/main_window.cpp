#include "main_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QRect>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_map>
#include <utility>
#include <vector>

#include "article_list.h"
#include "detail_pane.h"
#include "filter_bar.h"
#include "log/logging.h"
#include "prompts.h"
#include "resources.h"
#include "services/auto_notice.h"
#include "services/run_finish.h"
#include "services/run_progress.h"
#include "services/settings.h"
#include "store_check.h"
#include "store_compaction.h"
#include "store_wait.h"
#include "style.h"
#include "text/time.h"
#include "text/utf8.h"
#include "text_convert.h"
#include "wheel_router.h"
#include "window_bars.h"

namespace norta::gui {

const char* const MainWindow::QUORVIX_SERIES_URL = NORTA_SERIES_URL;
const char* const MainWindow::BRAND_NAME = NORTA_BRAND_NAME;

namespace {
namespace C = main_window;
constexpr const char* ICON_RESOURCE = ":/assets/Quorvix_Norta.ico";
constexpr int IDLE_STATUS_DELAY_MS = 100;
constexpr int INITIAL_SPLIT_DELAY_MS = 80;
}  // namespace

MainWindow::MainWindow(MainWindowDeps deps, QWidget* parent)
    : QMainWindow(parent),
      store_(deps.store),
      program_dir_(std::move(deps.program_dir)),
      prompts_(deps.prompts) {
  setWindowTitle(to_qstring(C::WINDOW_TITLE));
  resize(1280, 780);
  setMinimumSize(900, 600);
  apply_window_icon();
  apply_window_style();
  open_store();
  wheel_router_ = new WheelRouter(this);
  update_run_ = new UpdateRun(RunSetup{store_, std::move(deps.sites), std::move(deps.adapters),
                                       std::move(deps.http_client_factory)},
                              this);
  build_ui();
  show_stored_last_checked();
  restore_state();
  list_->reload();
  build_automatic_checks(std::move(deps.auto_check), deps.tray_available);
  build_team_live();
  QTimer::singleShot(INITIAL_SPLIT_DELAY_MS, this, &MainWindow::set_initial_split);
  // Through the toolbar's idle timer, so a run started within the first 100 ms stops it.
  toolbar_->schedule_idle(IDLE_STATUS_DELAY_MS);
}

MainWindow::~MainWindow() {
  update_run_->cancel_and_join();
}

void MainWindow::open_store() {
  try {
    db::initialize_db(store_);
  } catch (const db::DatabaseError& e) {
    // A file the engine cannot read at all is kept aside like one the check finds damaged.
    if (!db::is_store_damage(e)) throw;
    const db::StoreCheck verdict = db::check_store_integrity(store_);
    if (!verdict.damaged) throw;
    damaged_at_open_ = to_qstring(text::path_to_utf8(verdict.kept_as));
  }
  store_check_ = new StoreCheck(store_, this);
  compaction_ = new StoreCompaction(store_, this);
  connect(store_check_, &StoreCheck::finished, this, &MainWindow::on_store_checked);
}

void MainWindow::check_store() {
  if (!damaged_at_open_.isEmpty()) {
    on_store_checked(damaged_at_open_, {});
    damaged_at_open_.clear();
    return;
  }
  store_check_->start();
}

void MainWindow::on_store_checked(const QString& kept_as, const QString& failure) {
  if (!failure.isEmpty()) {
    // The store stays as it is; the next start checks again.
    log::get_logger("main")->warn("データベースの点検を実行できませんでした: {}", to_utf8(failure));
  } else if (!kept_as.isEmpty()) {
    log::get_logger("main")->error("データベースファイルの破損を検出しました。保存先: {}",
                                   to_utf8(kept_as));
    pane_->show_empty();
    list_->reload();
    show_stored_last_checked();
    if (prompts_ != nullptr) {
      prompts_->warning(this, to_qstring(C::STORE_DAMAGED_TITLE),
                        to_qstring(C::STORE_DAMAGED_TEXT).arg(kept_as));
    }
  }
  emit store_checked();
}

void MainWindow::apply_window_icon() {
  ensure_resources();  // the embedded copy lives in the resources of the GUI library
  const QString beside =
      to_qstring(text::path_to_utf8(program_dir_ / "assets" / "Quorvix_Norta.ico"));
  for (const QString& candidate : {QString::fromLatin1(ICON_RESOURCE), beside}) {
    if (!QFile::exists(candidate)) continue;
    const QIcon icon(candidate);
    if (icon.isNull() || icon.pixmap(QSize(32, 32)).isNull()) continue;
    setWindowIcon(icon);
    return;
  }
}

void MainWindow::apply_window_style() {
  // The window's own bars, by object name; the application-wide sheet covers the rest.
  setStyleSheet(QStringLiteral("QMainWindow, QWidget#central { background-color: %1; }"
                               "QFrame#header { background-color: %2; }"
                               "QFrame#toolbar { background-color: %3; }"
                               "QFrame#filter_bar { background-color: %4; }"
                               "QFrame#left_pane { background-color: %5; }"
                               "QFrame#right_pane { background-color: %1; }"
                               "QFrame#promo { background-color: %6; border: 1px solid %6; }"
                               "QFrame#footer { background-color: %7; }"
                               "QCheckBox#hide_low, QCheckBox#open_only, "
                               "QCheckBox#show_out_of_scope { color: %8; "
                               "background: transparent; spacing: 6px; }"
                               "QCheckBox#hide_low:hover, QCheckBox#open_only:hover, "
                               "QCheckBox#show_out_of_scope:hover { color: %8; }")
                    .arg(C::color("bg"), C::color("header"), C::color("subheader"),
                         QLatin1String(C::FILTER_BAR_COLOR), C::color("panel"), C::color("promo"),
                         C::color("disclaimer"), C::color("header_fg")));
}

void MainWindow::build_ui() {
  list_ = new ArticleList(store_, prompts_, this, this);
  header_ = new HeaderBar;
  toolbar_ = new Toolbar(list_->count_label());
  connect(toolbar_, &Toolbar::update_clicked, this, &MainWindow::check_update);
  connect(toolbar_, &Toolbar::stop_clicked, this, &MainWindow::stop_update);
  connect(toolbar_, &Toolbar::keywords_clicked, this, &MainWindow::open_keyword_editor);
  connect(toolbar_, &Toolbar::source_settings_clicked, this, &MainWindow::open_source_settings);
  connect(toolbar_, &Toolbar::csv_clicked, this, &MainWindow::export_csv);
  connect(toolbar_, &Toolbar::data_management_clicked, this, &MainWindow::open_data_management);
  connect(toolbar_, &Toolbar::help_clicked, this, &MainWindow::open_help);
  connect(header_, &HeaderBar::health_clicked, this, &MainWindow::open_health);
  connect(toolbar_, &Toolbar::idle_due, this, &MainWindow::restore_idle_status);
  connect(update_run_, &UpdateRun::progressed, toolbar_, &Toolbar::show_progress);
  connect(update_run_, &UpdateRun::finished, this, &MainWindow::on_run_finished);
  connect(update_run_, &UpdateRun::cancelled, toolbar_, &Toolbar::show_stopped);
  connect(update_run_, &UpdateRun::stopped, this, &MainWindow::on_run_stopped);
  connect(update_run_, &UpdateRun::refused, this, &MainWindow::on_run_refused);
  // F5 only starts a check; during a run it does nothing.
  auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
  refresh->setContext(Qt::WindowShortcut);
  connect(refresh, &QShortcut::activated, this, &MainWindow::check_update);

  split_ = new QSplitter(Qt::Horizontal);
  split_->setObjectName(QStringLiteral("split"));
  split_->setChildrenCollapsible(false);
  auto* left = new QFrame;
  left->setObjectName(QStringLiteral("left_pane"));
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  left_layout->addWidget(list_->view());

  auto* right = new QFrame;
  right->setObjectName(QStringLiteral("right_pane"));
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->setSpacing(0);
  pane_ = new DetailPane(store_, prompts_, wheel_router_, right);
  right_layout->addWidget(pane_, 1);
  right_layout->addSpacing(6);
  auto* series_panel = new SeriesPanel(BRAND_NAME, QUORVIX_SERIES_URL);
  right_layout->addWidget(series_panel);
  series_panel->follow_height_of(right);
  split_->addWidget(left);
  split_->addWidget(right);
  split_->setStretchFactor(0, 68);
  split_->setStretchFactor(1, 32);
  split_->setSizes({760, 460});

  connect(list_, &ArticleList::article_selected, this, &MainWindow::show_article);
  connect(list_, &ArticleList::status_changed, pane_, &DetailPane::show_status);
  connect(list_, &ArticleList::article_deleted, pane_, &DetailPane::forget);
  connect(list_, &ArticleList::search_applied, pane_, &DetailPane::set_search_text);
  // A memo typed for the article shown is stored before the rows are read again, so a search
  // finds it, and the pane empties when the new rows leave its article out.
  connect(list_, &ArticleList::about_to_reload, pane_, &DetailPane::save_changed_memo);
  connect(list_, &ArticleList::reloaded, this, &MainWindow::on_list_reloaded);
  connect(list_, &ArticleList::undo_offered, toolbar_, &Toolbar::offer_undo);
  connect(list_, &ArticleList::undo_dropped, toolbar_, &Toolbar::hide_undo);
  connect(list_, &ArticleList::undone, toolbar_, [this](const QString& text) {
    toolbar_->hide_undo();
    toolbar_->set_status_text(text);
  });
  connect(toolbar_, &Toolbar::undo_clicked, list_, &ArticleList::undo);
  // Text boxes keep Ctrl+Z for their own typing: they take the key before a window shortcut.
  auto* undo_key = new QShortcut(QKeySequence::Undo, this);
  undo_key->setContext(Qt::WindowShortcut);
  connect(undo_key, &QShortcut::activated, list_, &ArticleList::undo);

  auto* central = new QWidget;
  central->setObjectName(QStringLiteral("central"));
  central->setAttribute(Qt::WA_StyledBackground, true);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  column->addWidget(toolbar_);
  column->addWidget(list_->filter_bar()->widget());
  auto* split_box = new QWidget;
  auto* split_layout = new QVBoxLayout(split_box);
  split_layout->setContentsMargins(8, 6, 8, 6);
  split_layout->addWidget(split_);
  column->addWidget(split_box, 1);
  column->addWidget(make_footer());
  setCentralWidget(central);
}

void MainWindow::set_initial_split() {
  // Cosmetic: whatever goes wrong, the split keeps its first layout.
  if (QLayout* layout = centralWidget()->layout()) layout->activate();
  if (!remembered_split_.isEmpty()) {
    split_->setSizes(remembered_split_);
    return;
  }
  const int window_width = width();
  if (window_width <= 200) return;
  const int position = window_width * 68 / 100;
  const int available = split_->width() - split_->handleWidth();
  if (available <= position) return;
  split_->setSizes({position, available - position});
}

void MainWindow::show_article(qint64 article_id) {
  // The pane reads the article afresh, so it shows the memo and status the store holds now.
  try {
    const auto article = call_store(
        store_, [store = store_, article_id] { return db::fetch_article(store, article_id); });
    if (article) pane_->show_article(*article);
  } catch (const std::exception&) {
    // The pane keeps what it shows; the next pick reads again.
  }
}

void MainWindow::on_list_reloaded() {
  const auto shown = pane_->current_id();
  if (shown && !list_->is_listed(*shown)) pane_->show_empty();
}

void MainWindow::show_stored_last_checked() {
  try {
    header_->show_last_checked(to_qstring(services::stored_last_check_display(store_)));
  } catch (const std::exception&) {
  }
}

// ---- Update run ------------------------------------------------------------------------------

void MainWindow::check_update() {
  // The button is disabled during a run; this guards the calls that do not go through it.
  if (update_run_->running()) return;
  // The run would wait on the rebuilt file; it starts once the file is ready.
  if (compaction_->running()) {
    connect(compaction_, &StoreCompaction::finished, this, &MainWindow::check_update,
            Qt::SingleShotConnection);
    return;
  }
  // The run adds articles: what was undoable before it stays as it is.
  list_->drop_undo();
  toolbar_->show_running();
  list_->show_count_text(to_qstring(services::RUNNING_COUNT_TEXT));
  update_run_->start();
}

void MainWindow::stop_update() {
  update_run_->stop();
}

void MainWindow::on_run_stopped(const std::vector<services::SourceResult>& per_source) {
  if (postpone_while_waiting(this, [this, per_source] { on_run_stopped(per_source); })) return;
  // The run did not end as a check: the time of the last check stays the previous run's.
  toolbar_->show_user_stopped();
  list_->reload();
  show_report_box(services::build_stopped_report(per_source));
}

void MainWindow::restore_idle_status() {
  if (postpone_while_waiting(this, [this] { restore_idle_status(); })) return;
  std::string last_checked;
  try {
    // On the team store off the UI thread: a page of the list's rows may hold the connection.
    last_checked =
        call_store(store_, [store = store_] { return services::stored_last_check_display(store); });
  } catch (const std::exception&) {
    return;  // cosmetic: the text stays as it is (also when the window closed meanwhile)
  }
  if (const auto text =
          services::idle_status_text(to_utf8(toolbar_->status_text()), last_checked)) {
    toolbar_->set_status_text(to_qstring(*text));
  }
}

void MainWindow::on_run_finished(const std::vector<services::SourceResult>& per_source,
                                 const std::string& fatal_error) {
  if (postpone_while_waiting(
          this, [this, per_source, fatal_error] { on_run_finished(per_source, fatal_error); })) {
    return;
  }
  // The run's time is stored and its report read from the store off the UI thread on the team
  // store; neither throws what the store throws.
  services::FinishedRun finished;
  try {
    finished = call_store(store_, [store = store_, per_source, fatal_error] {
      services::FinishedRun done = services::finish_run(store, per_source, fatal_error);
      try {
        const std::string note = services::proxy_failure_note(
            per_source, services::proxy_setting(db::get_app_state(store, services::PROXY_MODE_KEY),
                                                db::get_app_state(store, services::PROXY_URL_KEY)));
        if (!note.empty()) done.report.text = note + "\n\n" + done.report.text;
      } catch (const std::exception&) {
        // The report stands without the proxy's name.
      }
      return done;
    });
  } catch (const StoreWaitGivenUp&) {
    // The window closed meanwhile (the call stores the run's time by itself): a window kept in
    // the tray must not stay in its running state. The report needs no store.
    toolbar_->show_outcome(services::build_run_report(
        per_source, fatal_error, services::last_checked_text(std::chrono::system_clock::now())));
    return;
  }
  services::RunReport& report = finished.report;
  header_->show_last_checked(to_qstring(finished.last_check_display));
  const bool automatic = update_run_->automatic();
  if (automatic) {
    report.status_text =
        services::auto_status_text(report, text::local_time_text(auto_checker_->now(), "%H:%M"));
  }
  toolbar_->show_outcome(report);
  list_->reload();
  note_turned_failing(automatic);
  if (automatic) {
    finish_automatic_run(report);
    return;
  }
  show_report_box(report);
}

void MainWindow::show_report_box(const services::RunReport& report) {
  if (prompts_ == nullptr) return;
  const QString title = to_qstring(report.title);
  const QString text = to_qstring(report.text);
  // A report that warns about a source's health offers the window that explains it.
  if (text.contains(QStringLiteral("詳しくは取得状況"))) {
    const QMessageBox::Icon icon = report.box == services::BoxKind::error ? QMessageBox::Critical
                                   : report.box == services::BoxKind::warning
                                       ? QMessageBox::Warning
                                       : QMessageBox::Information;
    if (prompts_->report_with_button(this, icon, title, text, QStringLiteral("取得状況を開く"))) {
      open_health();
    }
    return;
  }
  switch (report.box) {
    case services::BoxKind::information:
      prompts_->info(this, title, text);
      break;
    case services::BoxKind::warning:
      prompts_->warning(this, title, text);
      break;
    case services::BoxKind::error:
      prompts_->error(this, title, text);
      break;
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!quitting_ && keep_running_in_tray()) {
    // The schedule and a run under way go on; the tray brings the window back.
    event->ignore();
    hide();
    return;
  }
  update_run_->cancel_and_join();
  list_->drop_undo();
  save_state();
  QMainWindow::closeEvent(event);
  // With a tray the program does not end with its last window (a box shown while the window
  // is in the tray would end it): closing the window ends it.
  if (event->isAccepted()) emit quit_requested();
}

}  // namespace norta::gui
