// The main window's checks by itself: the schedule, the automatic run's quiet end, the notices,
// the unread count in the title and the tray, and closing to the tray.
#include <QCloseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "article_list.h"
#include "detail_pane.h"
#include "log/logging.h"
#include "main_window.h"
#include "prompts.h"
#include "services/auto_check.h"
#include "services/auto_notice.h"
#include "services/source_health.h"
#include "store_compaction.h"
#include "store_wait.h"
#include "text/japan_time.h"
#include "text/time.h"
#include "text_convert.h"
#include "tray.h"
#include "window_bars.h"

namespace norta::gui {

namespace {

constexpr const char* LOGGER = "main";

// The Japan date the health of the sources is judged on, as the run's report does.
std::string japan_today(services::TimePoint now) {
  return text::japan_iso(now).substr(0, 10);
}

}  // namespace

void MainWindow::build_automatic_checks(AutoCheckTiming timing, bool tray_available) {
  tray_ = new Tray(windowIcon(), tray_available, this);
  connect(tray_, &Tray::open_requested, this, &MainWindow::show_from_tray);
  connect(tray_, &Tray::check_requested, this, [this] {
    show_from_tray();
    check_update();
  });
  connect(tray_, &Tray::quit_requested, this, &MainWindow::quit_from_tray);
  connect(tray_, &Tray::article_notice_clicked, this, &MainWindow::show_noticed_article);
  connect(tray_, &Tray::health_notice_clicked, this, [this] {
    show_from_tray();
    open_health();
  });

  // The count follows every change of the list, read once however many changes come together.
  unread_timer_ = new QTimer(this);
  unread_timer_->setSingleShot(true);
  unread_timer_->setInterval(0);
  connect(unread_timer_, &QTimer::timeout, this, &MainWindow::update_unread_counts);
  const auto count_later = [this] { unread_timer_->start(); };
  connect(list_, &ArticleList::reloaded, this, count_later);
  connect(list_, &ArticleList::status_changed, this, count_later);
  connect(list_, &ArticleList::article_deleted, this, count_later);
  update_unread_counts();

  auto_checker_ = new AutoChecker(
      store_, std::move(timing), [this] { return update_run_->running(); }, this);
  connect(auto_checker_, &AutoChecker::due, this, &MainWindow::start_automatic_check);
  auto_checker_->begin();
}

void MainWindow::update_unread_counts() {
  // While a call waits for the team store the title keeps its count until the next tick.
  if (store_waiting()) return;
  services::UnreadCounts counts;
  try {
    counts = call_store(store_, [store = store_] { return services::count_unread(store); });
  } catch (const std::exception&) {
    return;  // cosmetic: the title keeps its count until the next change
  }
  setWindowTitle(to_qstring(services::window_title_with_unread(counts.unread)));
  tray_->show_counts(counts);
}

void MainWindow::start_automatic_check() {
  if (update_run_->running() || compaction_->running()) return;
  const services::TimePoint now = auto_checker_->now();
  services::WaitingSources waiting;
  try {
    struct Start {
      services::WaitingSources waiting;
      std::int64_t last_id = 0;
      bool due = false;
    };
    Start start = call_store(store_, [store = store_, now] {
      Start out;
      const std::vector<services::SourceEntry> run =
          services::detail::resolve_enabled_sources(store);
      for (const services::WaitingSource& w : services::sources_waiting(store, run, now)) {
        out.waiting[w.id] = services::waiting_time_text(w.until, now);
      }
      // Nothing to visit (yet): the next tick looks again. With every source switched off there
      // is nothing to check, and nobody to tell so.
      if (out.waiting.size() == run.size()) return out;
      out.last_id = services::highest_article_id(store);
      services::note_auto_attempt(store, now);
      out.due = true;
      return out;
    });
    if (!start.due) return;
    waiting = std::move(start.waiting);
    last_id_before_run_ = start.last_id;
  } catch (const std::exception& e) {
    log::get_logger(LOGGER)->warn("自動確認を開始できませんでした: {}", e.what());
    return;
  }
  log::get_logger(LOGGER)->info("自動確認を開始します（待機中のソース {} 件）", waiting.size());
  list_->drop_undo();
  toolbar_->show_running();
  list_->show_count_text(to_qstring(services::RUNNING_COUNT_TEXT));
  update_run_->start(std::move(waiting), true);
}

void MainWindow::finish_automatic_run(const services::RunReport& report) {
  // No box: the report goes to the log, the sources' health to its window.
  auto logger = log::get_logger(LOGGER);
  logger->info("自動確認の結果: {}\n{}", report.title, report.text);
  try {
    const auto notice = call_store(store_, [store = store_, last = last_id_before_run_] {
      return services::read_arrival_notice(store, last);
    });
    if (notice) tray_->notify(*notice);
  } catch (const std::exception& e) {
    logger->warn("新着の通知を作成できませんでした: {}", e.what());
  }
}

void MainWindow::note_turned_failing(bool tell) {
  // With automatic checks off nothing is ever told, and nothing needs remembering.
  if (!tell && !auto_checker_->switched_on()) return;
  try {
    const auto [health, fresh] = call_store(store_, [store = store_] {
      std::vector<services::SourceHealth> assessed =
          services::assess_sources(store, japan_today(std::chrono::system_clock::now()));
      std::vector<std::string> failing;
      for (const services::SourceHealth& h : assessed) {
        if (h.state == services::HealthState::failing) failing.push_back(h.source_id);
      }
      std::vector<std::string> turned_now = services::newly_failing(store, failing);
      return std::make_pair(std::move(assessed), std::move(turned_now));
    });
    if (!tell) return;
    std::vector<services::SourceHealth> turned;
    for (const services::SourceHealth& h : health) {
      if (std::find(fresh.begin(), fresh.end(), h.source_id) != fresh.end()) turned.push_back(h);
    }
    if (const auto notice = services::failing_notice(turned)) tray_->notify(*notice);
  } catch (const std::exception& e) {
    log::get_logger(LOGGER)->warn("取得状況を確認できませんでした: {}", e.what());
  }
}

void MainWindow::show_from_tray() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void MainWindow::show_noticed_article(qint64 article_id) {
  show_from_tray();
  list_->select_article(article_id);
}

bool MainWindow::keep_running_in_tray() {
  if (!tray_->available() || !auto_checker_->switched_on()) return false;
  try {
    const std::string stored = db::get_app_state(store_, services::AUTO_CHECK_KEEP_IN_TRAY_KEY);
    if (stored == "true" || stored == "false") return stored == "true";
    if (prompts_ == nullptr) return false;
    const bool keep = prompts_->ask_yes_no(
        this, QStringLiteral("Quorvix ノルタ"),
        QStringLiteral("ウィンドウを閉じた後も、タスクトレイで自動確認を続けますか？\n\n"
                       "「いいえ」を選ぶとノルタを終了します。この選択は次回から確認しません。"
                       "終了するときはトレイのメニューから「終了」を選んでください。"));
    db::set_app_state(store_, services::AUTO_CHECK_KEEP_IN_TRAY_KEY, keep ? "true" : "false");
    return keep;
  } catch (const std::exception&) {
    return false;  // the store cannot say: the window closes as it always did
  }
}

void MainWindow::quit_from_tray() {
  quitting_ = true;
  close();  // which ends the program, hidden in the tray or not
}

}  // namespace norta::gui
