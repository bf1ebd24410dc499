#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/http_client.h"

namespace norta::testing {

// An HTTP client with scripted answers that keeps the requests in order, for failures a loopback
// server cannot produce quickly (a 20-second time-out, say) and for adapters that fetch more than
// one page. Built with a response, it gives that one to every address no route names; built
// without, such an address answers 404, as a server would.
class ScriptedHttpClient final : public net::HttpClient {
 public:
  ScriptedHttpClient() = default;
  explicit ScriptedHttpClient(net::HttpResponse response) : fallback_(std::move(response)) {}

  // The response for one address.
  ScriptedHttpClient& on(const std::string& url, net::HttpResponse response) {
    routes_[url] = std::move(response);
    return *this;
  }

  net::HttpResponse get(const net::HttpRequest& request) override {
    requests.push_back(request);
    const auto it = routes_.find(request.url);
    if (it != routes_.end()) return it->second;
    if (fallback_) return *fallback_;
    net::HttpResponse missing;
    missing.failure = net::FailureKind::http_status;
    missing.status = 404;
    missing.description = "HTTP 404";
    return missing;
  }

  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.url);
    return out;
  }

  std::vector<net::HttpRequest> requests;

 private:
  std::map<std::string, net::HttpResponse> routes_;
  std::optional<net::HttpResponse> fallback_;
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
