#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/source_runs.h"
#include "net/http_client.h"

// The network side of a run whose sources fetch side by side: every source gets a client of its
// own over one shared gate, which keeps at most one transfer per host and a fixed number in all,
// and every transfer ends when the run stops.
namespace norta::services {

inline constexpr std::size_t MAX_PARALLEL_TRANSFERS = 12;

// "scheme://host:port" of an address as the client sees it, lower-cased; the port only when the
// address names one.
std::string host_key(std::string_view url);

class RunGate final {
 public:
  RunGate(net::HttpClient& inner, const std::atomic<bool>& stop,
          std::size_t max_transfers = MAX_PARALLEL_TRANSFERS)
      : inner_(inner), stop_(stop), max_transfers_(max_transfers) {}

  // Waits for the host and a free place, then passes the request on with the run's stop flag.
  // A stopped run answers at once, without reaching the inner client.
  net::HttpResponse get(const net::HttpRequest& request);

 private:
  bool acquire(const std::string& host);
  void release(const std::string& host);

  net::HttpClient& inner_;
  const std::atomic<bool>& stop_;
  const std::size_t max_transfers_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::set<std::string> busy_hosts_;
  std::size_t active_ = 0;
  // A client that cannot take calls from several threads gets them one at a time.
  std::mutex serial_;
};

// The client one source's adapter fetches with. It notes how the source's transfers failed:
// a source whose every transfer failed on the way to the site points at the network.
class SourceClient final : public net::HttpClient {
 public:
  explicit SourceClient(RunGate& gate, const std::atomic<bool>& stop) : gate_(gate), stop_(stop) {}
  net::HttpResponse get(const net::HttpRequest& request) override;
  const std::atomic<bool>* cancel_flag() const override { return &stop_; }
  bool thread_safe() const override { return false; }  // one adapter, one thread

  // The network class of the source's first failure when every transfer failed so; none when a
  // transfer reached its site (or none was made).
  net::NetworkClass network_failure() const;
  // The status the site answered the source's last transfer with, when every transfer got an
  // answer: a verdict read from it cannot mistake a number in an error text for a status.
  std::optional<int> http_status() const;
  // The kind of the source's last failed transfer; none when none failed.
  net::FailureKind failure_kind() const { return last_failure_; }

  // Validators to send with the source's requests, by address; null sends none. Held, not
  // copied: the map outlives the run.
  void use_validators(const db::ValidatorMap* known) { known_ = known; }
  // Whether a server answered 304 Not Modified. Every later request of the source is refused
  // without reaching the network, so a fallback never reads a page in place of an unchanged one.
  bool not_modified() const { return not_modified_; }

  // The last page that answered with a body: its place among the distinct addresses the source
  // asked for (1 for the first, 2 for a fallback), address, size and validators.
  struct Answer {
    int index = 0;
    std::string url;
    std::size_t body_bytes = 0;
    db::PageValidators validators;
  };
  const Answer& answer() const { return answer_; }

 private:
  RunGate& gate_;
  const std::atomic<bool>& stop_;
  std::size_t transfers_ = 0;
  std::size_t network_failures_ = 0;
  net::NetworkClass first_network_ = net::NetworkClass::none;
  std::size_t answered_ = 0;  // transfers that got a status from a server
  long last_status_ = 0;
  net::FailureKind last_failure_ = net::FailureKind::none;
  const db::ValidatorMap* known_ = nullptr;
  bool not_modified_ = false;
  std::vector<std::string> asked_;  // distinct addresses, in the order first asked
  Answer answer_;
};

}  // namespace norta::services
