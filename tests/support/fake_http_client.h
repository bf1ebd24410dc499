#pragma once
#include <vector>

#include "net/http_client.h"

namespace norta::testing {

// An HTTP client that answers every request with one scripted response and keeps the requests,
// for failures a loopback server cannot produce quickly (a 20-second time-out, say).
class FakeHttpClient final : public net::HttpClient {
 public:
  explicit FakeHttpClient(net::HttpResponse response) : response_(std::move(response)) {}
  net::HttpResponse get(const net::HttpRequest& request) override {
    requests.push_back(request);
    return response_;
  }
  std::vector<net::HttpRequest> requests;

 private:
  net::HttpResponse response_;
};

inline net::HttpResponse failure(net::FailureKind kind, std::string description, long status = 0) {
  net::HttpResponse r;
  r.failure = kind;
  r.description = std::move(description);
  r.status = status;
  return r;
}

inline net::HttpResponse success(std::string body) {
  net::HttpResponse r;
  r.status = 200;
  r.body = std::move(body);
  return r;
}

}  // namespace norta::testing
