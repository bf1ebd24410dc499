#pragma once
#include <map>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace norta::testing {

// An HTTP client with one scripted response per address, for adapters that fetch more than one
// page. An address nobody scripted answers 404, as a server would. Requests are kept in order.
class RoutedHttpClient final : public net::HttpClient {
 public:
  RoutedHttpClient& on(const std::string& url, net::HttpResponse response) {
    routes_[url] = std::move(response);
    return *this;
  }
  net::HttpResponse get(const net::HttpRequest& request) override {
    requests.push_back(request);
    const auto it = routes_.find(request.url);
    if (it != routes_.end()) return it->second;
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
};

}  // namespace norta::testing
