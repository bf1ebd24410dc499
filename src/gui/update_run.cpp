#include "update_run.h"

#include <QMetaObject>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "services/run_lease.h"
#include "services/run_report.h"
#include "services/settings.h"
#include "services/team_text.h"

namespace norta::gui {

UpdateRun::UpdateRun(RunSetup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {}

UpdateRun::~UpdateRun() {
  cancel_and_join();
}

bool UpdateRun::start(services::WaitingSources waiting, bool automatic) {
  if (running_) return false;
  running_ = true;
  automatic_ = automatic;
  waiting_ = std::move(waiting);
  cancel_ = false;
  stop_requested_ = false;
  try {
    worker_ = std::thread(&UpdateRun::work, this);
  } catch (const std::system_error&) {
    // The pipeline could not be started: a fatal outcome like any other, posted as the
    // worker would have posted it.
    QMetaObject::invokeMethod(
        this, [this, fatal = services::fatal_error_text()] { end({}, fatal); },
        Qt::QueuedConnection);
  }
  return true;
}

void UpdateRun::cancel_and_join() {
  if (!worker_.joinable()) return;
  cancel_ = true;
  worker_.join();
}

void UpdateRun::stop() {
  if (!running_ || cancel_) return;
  stop_requested_ = true;
  cancel_ = true;
}

void UpdateRun::work() {
  std::vector<services::SourceResult> per_source;
  std::string fatal;
  try {
    // A team checks once at a time: while another member's run holds the lease, this one does
    // not start.
    const services::RunLeaseKeeper lease(setup_.store);
    if (!lease.granted()) {
      QMetaObject::invokeMethod(
          this,
          [this, text = services::lease_refusal_text(lease.lease())] {
            if (worker_.joinable()) worker_.join();
            running_ = false;
            emit refused(QString::fromStdString(text));
          },
          Qt::QueuedConnection);
      return;
    }
    if (!setup_.http_client_factory) {
      throw std::logic_error("通信クライアントが設定されていません");
    }
    const net::ProxySetting proxy =
        services::proxy_setting(db::get_app_state(setup_.store, services::PROXY_MODE_KEY),
                                db::get_app_state(setup_.store, services::PROXY_URL_KEY));
    const std::unique_ptr<net::HttpClient> http = setup_.http_client_factory(&cancel_, proxy);
    if (!http) throw std::logic_error("通信クライアントを作成できませんでした");
    per_source = services::fetch_all_sources(
        setup_.store, *http, setup_.sites, setup_.adapters,
        [this](int current, int total, const std::string& source_name, const std::string& phase) {
          // The update carries its own copies; a failed post only makes the bar jump later.
          const services::ProgressUpdate update =
              services::progress_update(current, total, source_name, phase);
          QMetaObject::invokeMethod(
              this,
              [this, update] {
                if (running_ && !cancel_) emit progressed(update);
              },
              Qt::QueuedConnection);
        },
        &cancel_, {}, services::RUN_TIME_LIMIT, services::STORE_WAIT_PER_SOURCE, waiting_);
  } catch (...) {
    per_source.clear();
    fatal = services::fatal_error_text();
  }
  // This object outlives the thread (it joins it before it goes), so posting to it is safe;
  // the list is handed over and no longer touched here.
  QMetaObject::invokeMethod(
      this,
      [this, per_source = std::move(per_source), fatal = std::move(fatal)] {
        end(per_source, fatal);
      },
      Qt::QueuedConnection);
}

void UpdateRun::end(const std::vector<services::SourceResult>& per_source,
                    const std::string& fatal) {
  // The worker's last act was posting this call; only its return is left to wait for.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  if (stop_requested_) {
    stop_requested_ = false;
    emit stopped(per_source);
    return;
  }
  if (cancel_) {
    emit cancelled();  // cut short: there is nobody to report to
    return;
  }
  emit finished(per_source, fatal);
}

}  // namespace norta::gui
