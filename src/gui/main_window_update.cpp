// The update run: the button, the worker thread, its progress in the toolbar and the report.
#include <QCloseEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "main_window.h"
#include "prompts.h"
#include "services/run_finish.h"
#include "services/settings.h"

namespace norta::gui {

namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void MainWindow::_build_update_timers() {
  _hide_progress_timer = new QTimer(this);
  _hide_progress_timer->setSingleShot(true);
  connect(_hide_progress_timer, &QTimer::timeout, this, &MainWindow::_hide_progress);
  _restore_idle_timer = new QTimer(this);
  _restore_idle_timer->setSingleShot(true);
  connect(_restore_idle_timer, &QTimer::timeout, this, &MainWindow::_restore_idle_status);
}

void MainWindow::_check_update() {
  // The button is disabled during a run; this guards the calls that do not go through it.
  if (_running) return;
  _running = true;
  _hide_progress_timer->stop();
  _restore_idle_timer->stop();

  _update_btn->setEnabled(false);
  _update_btn->setText(qs(services::UPDATE_BUTTON_RUNNING_TEXT));
  _count_var->setText(qs(services::RUNNING_COUNT_TEXT));
  _fetch_status_var->setText(qs(services::RUNNING_STATUS_TEXT));
  _show_progress(qs(services::RUNNING_PROGRESS_TEXT));

  _cancel = false;
  try {
    _worker = std::thread(&MainWindow::_fetch_thread, this);
  } catch (const std::system_error&) {
    // The pipeline could not be started: a fatal outcome like any other.
    _on_fetch_done({}, services::fatal_error_text());
  }
}

void MainWindow::_show_progress(const QString& label_text) {
  _progress_bar->setRange(0, 100);
  _progress_bar->setValue(0);
  _progress_lbl_widget->setText(label_text);
  // The box holds the bar and, right of it, its text, left of the count text.
  if (_progress_box->isHidden()) _progress_box->show();
}

void MainWindow::_hide_progress() {
  _progress_box->hide();
}

void MainWindow::_restore_idle_status() {
  std::string last_checked;
  try {
    last_checked = db::get_app_state(_store, services::LAST_CHECKED_KEY);
  } catch (const std::exception&) {
    return;  // cosmetic: the text stays as it is
  }
  if (const auto text =
          services::idle_status_text(_fetch_status_var->text().toStdString(), last_checked)) {
    _fetch_status_var->setText(qs(*text));
  }
}

void MainWindow::_fetch_thread() {
  std::vector<services::SourceResult> per_source;
  std::string fatal_err;
  try {
    if (!_http_client_factory) throw std::logic_error("通信クライアントが設定されていません");
    const std::unique_ptr<net::HttpClient> http = _http_client_factory(&_cancel);
    if (!http) throw std::logic_error("通信クライアントを作成できませんでした");
    per_source = services::fetch_all_sources(
        _store, *http, _sites, _adapters,
        [this](int current, int total, const std::string& source_name, const std::string& phase) {
          _on_progress(current, total, source_name, phase);
        },
        &_cancel);
  } catch (...) {
    per_source.clear();
    fatal_err = services::fatal_error_text();
  }
  // The window outlives this thread (it joins it before it goes), so posting to it is safe;
  // the list is handed over and no longer touched here.
  QMetaObject::invokeMethod(
      this,
      [this, per_source = std::move(per_source), fatal_err = std::move(fatal_err)] {
        _on_fetch_done(per_source, fatal_err);
      },
      Qt::QueuedConnection);
}

void MainWindow::_on_progress(int current, int total, const std::string& source_name,
                              const std::string& phase) {
  // The update carries its own copies; a failed post only makes the bar jump later.
  const services::ProgressUpdate update =
      services::progress_update(current, total, source_name, phase);
  QMetaObject::invokeMethod(
      this, [this, update] { _apply_progress(update); }, Qt::QueuedConnection);
}

void MainWindow::_apply_progress(const services::ProgressUpdate& update) {
  if (!_running || _cancel) return;  // a cancelled run's late steps
  _progress_bar->setValue(static_cast<int>(std::lround(update.bar)));
  if (update.text) {
    _progress_lbl_widget->setText(qs(*update.text));
    _fetch_status_var->setText(qs(*update.text));
  }
}

void MainWindow::_on_fetch_done(const std::vector<services::SourceResult>& per_source,
                                const std::string& fatal_err) {
  // The worker's last act was posting this call; only its return is left to wait for.
  if (_worker.joinable()) _worker.join();
  _running = false;
  if (_cancel) {
    // The window closed during the run: it was cut short and there is nobody to report to.
    _update_btn->setEnabled(true);
    _update_btn->setText(qs(services::UPDATE_BUTTON_TEXT));
    _hide_progress();
    return;
  }

  const services::RunReport report = services::finish_run(_store, per_source, fatal_err).report;
  _last_check_var->setText(qs(report.header_text));
  _update_btn->setEnabled(true);
  _update_btn->setText(qs(services::UPDATE_BUTTON_TEXT));
  _progress_bar->setValue(100);
  _progress_lbl_widget->setText(qs(report.progress_text));
  _fetch_status_var->setText(qs(report.status_text));
  _hide_progress_timer->start(services::HIDE_PROGRESS_DELAY);
  _restore_idle_timer->start(services::RESTORE_IDLE_DELAY);

  _load_articles();

  if (_prompts == nullptr) return;
  const QString title = qs(report.title);
  const QString text = qs(report.text);
  switch (report.box) {
    case services::BoxKind::information:
      _prompts->info(this, title, text);
      break;
    case services::BoxKind::warning:
      _prompts->warning(this, title, text);
      break;
    case services::BoxKind::error:
      _prompts->error(this, title, text);
      break;
  }
}

void MainWindow::_stop_worker() {
  if (!_worker.joinable()) return;
  _cancel = true;
  _worker.join();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  _stop_worker();
  QMainWindow::closeEvent(event);
}

}  // namespace norta::gui
