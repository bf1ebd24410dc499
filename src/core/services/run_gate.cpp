/*
 * Bounds the run's parallel fetching and records, for each source, what its transfers met. RunGate
 * stands before the shared HTTP client: each get waits for a slot, meaning fewer than the maximum
 * transfers are active and none holds the same host key, then gives the slot back, even on a
 * throw. SourceClient wraps the gate for one source. It sends stored validators as conditional
 * headers, stops the source after a 304, and counts statuses and network failures for the source's
 * result. The stop flag ends both the waits and the transfers.
 */
#include "services/run_gate.h"

#include <algorithm>
#include <chrono>

namespace norta::services {

namespace {

constexpr std::chrono::milliseconds STOP_POLL{50};

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

net::HttpResponse stopped_response() {
  net::HttpResponse out;
  out.failure = net::FailureKind::other;
  out.description = "cancelled";
  return out;
}

// What an adapter sees once the source's page was found unchanged: a failure it stops on, which
// the run then reports as 「変更なし」.
net::HttpResponse not_modified_response() {
  net::HttpResponse out;
  out.failure = net::FailureKind::other;
  out.description = "not modified";
  out.status = 304;
  return out;
}

}  // namespace

std::string host_key(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string key(url.substr(0, end));
  for (char& c : key) c = lower(c);
  // A user name in the address does not make another host.
  if (const auto at = key.rfind('@'); at != std::string::npos && at >= start) {
    key.erase(start, at + 1 - start);
  }
  return key;
}

bool RunGate::acquire(const std::string& host) {
  std::unique_lock lock(mutex_);
  // False only once stop is set; the caller then makes no transfer and holds no slot to release.
  while (!stop_.load()) {
    if (active_ < max_transfers_ && busy_hosts_.count(host) == 0) {
      busy_hosts_.insert(host);
      ++active_;
      return true;
    }
    // The stop flag is not signalled through the condition; look at it now and then.
    freed_.wait_for(lock, STOP_POLL);
  }
  return false;
}

void RunGate::release(const std::string& host) {
  {
    std::lock_guard lock(mutex_);
    busy_hosts_.erase(host);
    --active_;
  }
  freed_.notify_all();
}

net::HttpResponse RunGate::get(const net::HttpRequest& request) {
  const std::string host = host_key(request.url);
  if (!acquire(host)) return stopped_response();
  net::HttpRequest stoppable = request;
  // A request's own cancel flag wins; otherwise the gate's stop flag ends the transfer.
  if (stoppable.cancel == nullptr) stoppable.cancel = &stop_;
  net::HttpResponse response;
  try {
    if (inner_.thread_safe()) {
      response = inner_.get(stoppable);
    } else {
      // A client that is not thread safe takes one call at a time, still inside the slot taken
      // above.
      std::lock_guard serial(serial_);
      response = inner_.get(stoppable);
    }
  } catch (...) {
    release(host);
    throw;
  }
  release(host);
  return response;
}

net::HttpResponse SourceClient::get(const net::HttpRequest& request) {
  if (stop_.load()) return stopped_response();
  // After a 304, every later request of this source gets the same answer without a transfer, so a
  // second candidate or page is not fetched.
  if (not_modified_) return not_modified_response();
  if (std::find(asked_.begin(), asked_.end(), request.url) == asked_.end()) {
    asked_.push_back(request.url);
  }
  net::HttpResponse response;
  const db::PageValidators* validators = nullptr;
  if (known_ != nullptr) {
    if (const auto it = known_->find(request.url); it != known_->end()) validators = &it->second;
  }
  if (validators != nullptr) {
    net::HttpRequest conditional = request;
    if (!validators->etag.empty())
      conditional.headers.emplace_back("If-None-Match", validators->etag);
    if (!validators->last_modified.empty()) {
      conditional.headers.emplace_back("If-Modified-Since", validators->last_modified);
    }
    response = gate_.get(conditional);
  } else {
    response = gate_.get(request);
  }
  if (response.ok() && response.status == 304) {
    not_modified_ = true;
    ++transfers_;
    ++answered_;
    last_status_ = response.status;
    return not_modified_response();
  }
  if (response.ok() && response.status >= 200 && response.status < 300) {
    const auto at = std::find(asked_.begin(), asked_.end(), request.url);
    // The one-based place of the address among those first asked: the second candidate gives 2.
    answer_.index = static_cast<int>(at - asked_.begin()) + 1;
    answer_.url = request.url;
    answer_.body_bytes = response.body.size();
    answer_.validators = db::PageValidators{response.etag, response.last_modified};
  }
  ++transfers_;
  if (!response.ok() && response.network != net::NetworkClass::none) {
    // Only the first network failure's class is kept.
    if (network_failures_++ == 0) first_network_ = response.network;
  }
  if (response.status > 0) {
    ++answered_;
    last_status_ = response.status;
  }
  if (!response.ok()) last_failure_ = response.failure;
  return response;
}

std::optional<int> SourceClient::http_status() const {
  // Given only when every transfer got a status; the last one is reported.
  if (transfers_ == 0 || answered_ != transfers_) return std::nullopt;
  return static_cast<int>(last_status_);
}

net::NetworkClass SourceClient::network_failure() const {
  // Given only when every transfer failed on the network, as the first such failure's class.
  if (transfers_ == 0 || network_failures_ != transfers_) return net::NetworkClass::none;
  return first_network_;
}

}  // namespace norta::services
