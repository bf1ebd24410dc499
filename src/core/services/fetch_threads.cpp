#include "services/fetch_threads.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "log/logging.h"
#include "services/run_gate.h"
#include "text/japan_time.h"

namespace norta::services::detail {

namespace {

constexpr const char* LOGGER = "fetcher";
// How soon the run notices a cancel or its time limit while it waits for an adapter.
constexpr std::chrono::milliseconds WATCH_INTERVAL{50};
// How long a stopped run waits for its adapters to return before it leaves them behind.
constexpr std::chrono::seconds STOP_GRACE{2};

struct Slot {
  AdapterCall call;
  bool done = false;
  bool before_stop = false;  // it returned before the run stopped its transfers
};

}  // namespace

// What the adapter threads share with the run. Held by shared pointer: a thread that outlives a
// stopped run (an adapter that ignores the stop) keeps it alive and touches nothing else.
struct AdapterRunState {
  AdapterRunState(net::HttpClient& http, sources::Sites run_sites, std::size_t count,
                  const std::atomic<bool>* run_cancel)
      : cancel(run_cancel), sites(std::move(run_sites)), gate(http, stop), slots(count) {}
  // Whether the run has been stopped, or its caller's cancel flag (which the client may see
  // before the run does) is set.
  bool stopping() const { return stop.load() || (cancel != nullptr && cancel->load()); }

  std::atomic<bool> stop{false};
  const std::atomic<bool>* const cancel;
  const sources::Sites sites;
  RunGate gate;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots;
  db::ValidatorMap validators;  // set before the first adapter starts, read only after
};

namespace {

void run_adapter(const std::shared_ptr<AdapterRunState>& state, std::size_t index,
                 SourceEntry entry, Adapter adapter) {
  SourceClient client(state->gate, state->stop);
  client.use_validators(&state->validators);
  AdapterCall call;
  call.started_at = text::japan_iso(std::chrono::system_clock::now());
  const auto started = std::chrono::steady_clock::now();
  try {
    call.output = adapter(entry, entry.max_items, client, state->sites);
  } catch (...) {
    call.failure = std::current_exception();
  }
  call.network = client.network_failure();
  call.http_status = client.http_status();
  call.failure_kind = client.failure_kind();
  call.not_modified = client.not_modified();
  call.answer = client.answer();
  call.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count();
  {
    std::lock_guard lock(state->mutex);
    Slot& slot = state->slots[index];
    slot.call = std::move(call);
    slot.before_stop = !state->stopping();
    slot.done = true;
  }
  state->changed.notify_all();
}

}  // namespace

AdapterThreads::AdapterThreads(net::HttpClient& http, const sources::Sites& sites,
                               std::size_t count, const std::atomic<bool>* cancel,
                               std::chrono::milliseconds time_limit)
    : state_(std::make_shared<AdapterRunState>(http, sites, count, cancel)),
      threads_(count),
      threads_started_(count, 0),
      cancel_(cancel),
      deadline_(std::chrono::steady_clock::now() + time_limit),
      time_limit_(time_limit) {}

AdapterThreads::~AdapterThreads() {
  finish();
}

void AdapterThreads::use_validators(db::ValidatorMap validators) {
  state_->validators = std::move(validators);
}

void AdapterThreads::start(std::size_t index, const SourceEntry& entry, const Adapter& adapter) {
  threads_started_[index] = 1;
  try {
    threads_[index] = std::thread(run_adapter, state_, index, entry, adapter);
  } catch (const std::system_error&) {
    run_adapter(state_, index, entry, adapter);  // no thread to spare: fetch it here
  }
}

void AdapterThreads::watch() {
  if (state_->stop.load()) return;
  if (cancel_ != nullptr && cancel_->load()) {
    cancelled_ = true;
  } else if (std::chrono::steady_clock::now() >= deadline_) {
    log::get_logger(LOGGER)->warn(
        "更新確認の制限時間を超えたため、取得中のソースを打ち切りました（{}）",
        run_time_limit_text(time_limit_));
  } else {
    return;
  }
  state_->stop = true;
}

std::optional<AdapterCall> AdapterThreads::wait_for(std::size_t index) {
  std::unique_lock lock(state_->mutex);
  Slot& slot = state_->slots[index];
  while (!slot.done) {
    watch();
    if (state_->stop.load()) break;
    state_->changed.wait_for(lock, WATCH_INTERVAL);
  }
  if (!slot.done || !slot.before_stop) return std::nullopt;
  return std::move(slot.call);
}

void AdapterThreads::finish() {
  if (finished_) return;
  finished_ = true;
  // Every adapter has returned unless the run was stopped; a stopped transfer ends within a
  // fraction of a second.
  state_->stop = true;
  const std::size_t count = threads_.size();
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, STOP_GRACE, [&] {
      for (std::size_t i = 0; i < count; ++i) {
        if (threads_[i].joinable() && !state_->slots[i].done) return false;
      }
      return true;
    });
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!threads_[i].joinable()) continue;
    bool done = false;
    {
      std::lock_guard lock(state_->mutex);
      done = state_->slots[i].done;
    }
    if (done) {
      threads_[i].join();
    } else {
      threads_[i].detach();
    }
  }
}

}  // namespace norta::services::detail
