#pragma once
#include <chrono>

#include "net/http_client.h"

namespace norta::testing {

// Passes every request on with a shorter time-out. The adapters ask for 20 or 25 seconds, as
// the real sites need; a test of a stalled server should not wait that long.
class ShortTimeoutClient final : public net::HttpClient {
 public:
  ShortTimeoutClient(net::HttpClient& inner, std::chrono::milliseconds timeout)
      : inner_(inner), timeout_(timeout) {}
  net::HttpResponse get(const net::HttpRequest& request) override {
    net::HttpRequest shorter = request;
    shorter.timeout = timeout_;
    return inner_.get(shorter);
  }
  const std::atomic<bool>* cancel_flag() const override { return inner_.cancel_flag(); }
  bool thread_safe() const override { return inner_.thread_safe(); }

 private:
  net::HttpClient& inner_;
  std::chrono::milliseconds timeout_;
};

}  // namespace norta::testing
