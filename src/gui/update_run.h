#pragma once
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "net/http_client.h"
#include "services/fetcher.h"
#include "services/run_progress.h"
#include "services/sources/sites.h"

namespace norta::gui {

// Makes the HTTP client of one update run, through the proxy the user chose. The client must
// end a running transfer within a second once `cancel` is set (the user stops the run, or the
// window closes during one).
using HttpClientFactory = std::function<std::unique_ptr<net::HttpClient>(
    const std::atomic<bool>* cancel, const net::ProxySetting& proxy)>;

// What a run fetches with.
struct RunSetup {
  db::Store store;
  sources::Sites sites;
  services::AdapterTable adapters;
  HttpClientFactory http_client_factory;
};

// One update run at a time on a worker thread of its own. The worker never touches a widget: it
// posts each progress step and the end to this object, which signals them on the UI thread.
class UpdateRun final : public QObject {
  Q_OBJECT

 public:
  UpdateRun(RunSetup setup, QObject* parent = nullptr);
  // Cancels a running run and joins its worker.
  ~UpdateRun() override;

  // Starts a run; false when one is running already. An automatic run leaves the sources in
  // `waiting` out (see services::sources_waiting).
  bool start(services::WaitingSources waiting = {}, bool automatic = false);
  bool running() const { return running_; }
  // Whether the run under way, or the one whose end is being signalled, was started by the
  // schedule rather than by the user.
  bool automatic() const { return automatic_; }
  // Sets the cancel flag, which ends the transfer under way, and waits for the worker; the
  // run's posted end is then dropped.
  void cancel_and_join();
  // The user's stop: every transfer ends, and the run ends with stopped() and the sources done
  // by then. Does not wait.
  void stop();

 signals:
  void progressed(const services::ProgressUpdate& update);
  // The run's results, or an empty list and the text of the failure that ended it.
  void finished(const std::vector<services::SourceResult>& per_source,
                const std::string& fatal_error);
  // The run was cancelled (the window is closing); it ended without results.
  void cancelled();
  // Another member of the team is checking: nothing was fetched. The text names who and since
  // when.
  void refused(const QString& text);
  // The user stopped the run; `per_source` holds the sources done by then, stored as usual.
  void stopped(const std::vector<services::SourceResult>& per_source);

 private:
  void work();
  void end(const std::vector<services::SourceResult>& per_source, const std::string& fatal);

  // Read by the worker only while it lives; never changed after construction.
  const RunSetup setup_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  // Written before the worker starts, read by it only.
  services::WaitingSources waiting_;
  bool running_ = false;         // UI thread only
  bool automatic_ = false;       // UI thread only
  bool stop_requested_ = false;  // UI thread only
};

}  // namespace norta::gui
