#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/proxy.h"

// One HTTP GET. The client adds Host, Connection and Accept-Encoding itself (compressed bodies
// are undone), follows redirects, verifies TLS certificates and honours proxies set in the
// environment. Failures come back as a kind plus a description; nothing throws.
namespace norta::net {

enum class FailureKind {
  none,
  connect_timeout,  // no connection within the time-out
  read_timeout,     // connected, but a wait for data outlasted the time-out
  connection,       // refused, name not resolved, reset, TLS failure
  http_status,      // final status of 400 or above
  other,            // anything else (a body over the cap, a cancelled transfer, ...)
};

// What a failure says about the way to the site: the site could not be reached at all, as
// opposed to a site that answered badly. A run in which every source failed this way points at
// the user's own network, not at the sites.
enum class NetworkClass {
  none,               // reached the site, or failed for another reason (status, TLS, reset)
  name_not_resolved,  // the site's name (or the proxy's) does not resolve
  refused,            // nobody accepts connections there, or there is no route
  timeout,            // no connection within the time-out
  proxy,              // the proxy refused the tunnel or could not be used
};

// A stable class name for a failure kind, used where an error text names "the kind".
std::string_view failure_kind_name(FailureKind kind);

inline constexpr std::size_t MAX_BODY_BYTES = 32u * 1024u * 1024u;

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Applies to establishing the connection and to each wait for data, not to the transfer.
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  // A second flag that ends this transfer, besides the client's own (a run that stops).
  const std::atomic<bool>* cancel = nullptr;
  // A body past this many bytes (after decompression) ends the transfer as a failure.
  std::size_t max_body_bytes = MAX_BODY_BYTES;
};

struct HttpResponse {
  FailureKind failure = FailureKind::none;
  // For a failure: the cause in words the error humaniser classifies ("timed out",
  // "getaddrinfo failed", "ConnectionResetError", "SSL", "certificate", "HTTP 404", ...).
  std::string description;
  NetworkClass network = NetworkClass::none;
  long status = 0;
  std::string content_type;   // the Content-Type header as sent, or empty
  std::string charset;        // its charset parameter, or empty when it names none
  std::string effective_url;  // after redirects
  std::string body;           // raw bytes, transfer and content encodings undone
  std::string etag;           // the ETag and Last-Modified headers of the answer, or empty
  std::string last_modified;

  bool ok() const { return failure == FailureKind::none; }
};

// The longest a whole transfer may take, however steadily data arrives: a server that trickles
// its answer would otherwise never meet the per-read time-out. Ends as a read time-out.
inline constexpr std::chrono::milliseconds TRANSFER_DEADLINE = std::chrono::seconds(60);

struct CurlSettings {
  std::chrono::milliseconds transfer_deadline = TRANSFER_DEADLINE;
  // A certificate file trusted besides the system's (tests with a loopback TLS server).
  std::string extra_ca_file;
  ProxySetting proxy;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResponse get(const HttpRequest& request) = 0;
  // The flag that cancels this client's transfers, for work that follows a transfer (reading
  // a page) to stop too; null when nothing cancels it.
  virtual const std::atomic<bool>* cancel_flag() const { return nullptr; }
  // Whether get() may be called from several threads at once.
  virtual bool thread_safe() const { return false; }
};

// The real client over libcurl. A set cancel flag ends a running transfer within a second
// (kind "other", description "cancelled"). A redirect from https to any other scheme is refused
// (kind "connection"): it would let anyone on the path rewrite the page.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(const std::atomic<bool>* cancel = nullptr, CurlSettings settings = {})
      : cancel_(cancel), settings_(std::move(settings)) {}
  HttpResponse get(const HttpRequest& request) override;
  const std::atomic<bool>* cancel_flag() const override { return cancel_; }
  bool thread_safe() const override { return true; }

 private:
  const std::atomic<bool>* cancel_;
  CurlSettings settings_;
};

}  // namespace norta::net
