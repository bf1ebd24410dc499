#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "db/source_runs.h"
#include "net/http_client.h"
#include "services/fetcher.h"
#include "services/run_gate.h"

// The adapters of one update run, each on a thread of its own over the run's shared gate (at
// most one transfer per host and MAX_PARALLEL_TRANSFERS in all), and the watch over the run's
// cancel flag and time limit that stops them.
namespace norta::services::detail {

// What one adapter call left for the run.
struct AdapterCall {
  AdapterOutput output;
  std::exception_ptr failure;  // what the adapter threw, if it threw
  net::NetworkClass network = net::NetworkClass::none;
  std::optional<int> http_status;
  net::FailureKind failure_kind = net::FailureKind::none;
  bool not_modified = false;    // the page answered 304: unchanged since the last full read
  SourceClient::Answer answer;  // the page that answered
  std::string started_at;       // Japan time
  std::int64_t duration_ms = 0;
};

struct AdapterRunState;

class AdapterThreads final {
 public:
  // Room for `count` sources; none is started yet. The time limit counts from here.
  AdapterThreads(net::HttpClient& http, const sources::Sites& sites, std::size_t count,
                 const std::atomic<bool>* cancel, std::chrono::milliseconds time_limit);
  // Stops and releases the threads as finish() does.
  ~AdapterThreads();
  AdapterThreads(const AdapterThreads&) = delete;
  AdapterThreads& operator=(const AdapterThreads&) = delete;

  // The validators of the pages read in full before; set before the first start.
  void use_validators(db::ValidatorMap validators);

  // Starts the adapter of source `index` on a thread of its own, or here when there is no
  // thread to spare.
  void start(std::size_t index, const SourceEntry& entry, const Adapter& adapter);
  bool started(std::size_t index) const { return threads_started_[index] != 0; }

  // Waits for source `index`, which must have been started, until its adapter returns or the run
  // stops. The call of an adapter that returned before the stop; none otherwise.
  std::optional<AdapterCall> wait_for(std::size_t index);

  // Looks at the cancel flag and the clock; either stops every transfer of the run.
  void watch();
  bool cancelled() const { return cancelled_; }

  // Stops every transfer and waits a short grace for the adapters to return. One that still
  // has not returned is left behind: it holds only the shared state, and its client no longer
  // reaches the network.
  void finish();

 private:
  std::shared_ptr<AdapterRunState> state_;
  std::vector<std::thread> threads_;
  std::vector<char> threads_started_;
  const std::atomic<bool>* const cancel_;
  const std::chrono::steady_clock::time_point deadline_;
  const std::chrono::milliseconds time_limit_;
  bool cancelled_ = false;
  bool finished_ = false;
};

}  // namespace norta::services::detail
