/*
 * Performs HTTP GET requests through libcurl and returns an HttpResponse carrying the body,
 * status, content type, charset, final address and cache validators, or else a failure kind and
 * description. get initializes libcurl once and sets up timeouts, redirect and protocol limits,
 * proxy, certificate checks and a body cap on an easy handle. It runs that handle through
 * perform's multi-handle loop and then reads the results back from the handle. Transfer is the
 * state shared by get, perform and the callbacks on_body and on_progress. Cancellation is checked
 * before starting, in the progress callback, and between poll slices. A libcurl error is turned
 * into text by describe_curl_failure.
 */
#include "net/http_client.h"

#include "net/curl_failure.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <curl/curl.h>

namespace norta::net {

namespace {

constexpr long MAX_REDIRECTS = 10;

// If curl_global_init fails, the exception leaves the once_flag unset, so a later call tries
// again; get turns the exception into a failure.
void ensure_curl_initialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw std::runtime_error("curl_global_init failed");
    }
  });
}

// Shared between get, perform and the two callbacks through the user pointer; it must outlive
// perform.
struct Transfer {
  std::string body;
  std::size_t cap = MAX_BODY_BYTES;
  bool over_cap = false;
  bool cancelled = false;
  // Either the client-wide flag or the request's own flag stops the transfer; a null pointer means
  // that source never cancels.
  const std::atomic<bool>* cancel = nullptr;
  const std::atomic<bool>* request_cancel = nullptr;

  bool cancel_requested() const {
    return (cancel != nullptr && cancel->load()) ||
           (request_cancel != nullptr && request_cancel->load());
  }
};

// Example: cap 100, 90 bytes already held and a 20-byte chunk gives 110 > 100, so the chunk is
// refused whole and the body keeps only the first 90 bytes.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->body.size() + n > t->cap) {
    t->over_cap = true;
    return 0;  // makes libcurl end the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

// Also checked from inside libcurl, so a transfer that keeps libcurl busy ends at once.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel_requested()) {
    t->cancelled = true;
    // A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return 1;
  }
  return 0;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `s` is lowered, so `prefix` must already be lower-case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

// Trims only spaces and tabs; a string made only of these gives an empty result.
std::string trim_ascii(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The charset parameter of a Content-Type value, unquoted; empty when it names none.
std::string charset_of(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    // Each parameter is the text between this ';' and the next one, or the end of the value.
    const std::size_t next = content_type.find(';', pos + 1);
    const std::string param = trim_ascii(content_type.substr(
        pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1));
    const auto eq = param.find('=');
    if (eq != std::string::npos) {
      std::string name = trim_ascii(std::string_view(param).substr(0, eq));
      for (char& c : name) c = ascii_lower(c);
      if (name == "charset") {
        std::string value = trim_ascii(std::string_view(param).substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
          value = value.substr(1, value.size() - 2);
        }
        return value;
      }
    }
    pos = next;
  }
  return {};
}

// Falls back to the whole address when it cannot be parsed or has no host part, so the description
// always names something.
std::string host_of(const std::string& url) {
  std::string host;
  if (CURLU* u = curl_url()) {
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
      char* h = nullptr;
      if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h != nullptr) {
        host = h;
        curl_free(h);
      }
    }
    curl_url_cleanup(u);
  }
  return host.empty() ? url : host;
}

// Runs the transfer in slices of at most POLL_SLICE_MS, so a cancel flag is seen within that time
// even while libcurl waits for a silent server (its progress callback then runs only about
// once a second).
CURLcode perform(CURL* curl, Transfer& t) {
  constexpr int POLL_SLICE_MS = 100;
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_FAILED_INIT;
  }
  int running = 1;
  bool finished = false;
  while (true) {
    // A multi-interface error has no CURLcode of its own and is reported as CURLE_FAILED_INIT.
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    // Drains every queued message; only the DONE message for this handle supplies the result.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
        result = msg->data.result;
        finished = true;
      }
    }
    if (finished || running == 0) break;
    // Checked between slices, so a cancel is seen even when libcurl has not called on_progress.
    if (t.cancel_requested()) {
      t.cancelled = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Waits up to the slice length, or less when the socket has activity.
    if (curl_multi_poll(multi, nullptr, 0, POLL_SLICE_MS, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  // The easy handle is detached but not freed, so get can still read its info and clean it up.
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return result;
}

// The system mode leaves libcurl to read http_proxy, https_proxy and no_proxy from the
// environment, except where the system keeps its own setting (Windows); an empty proxy turns
// the environment's off.
void apply_proxy(CURL* curl, const ProxySetting& proxy, const std::string& url) {
  switch (proxy.mode) {
    case ProxyMode::system:
      // When the platform reports no proxy for this address, nothing is set and libcurl's
      // environment handling applies.
      if (const auto system = system_proxy_for(url)) {
        curl_easy_setopt(curl, CURLOPT_PROXY, system->c_str());
      }
      return;
    case ProxyMode::none:
      // An empty proxy string turns off any proxy, including one from the environment.
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
      return;
    case ProxyMode::manual:
      curl_easy_setopt(curl, CURLOPT_PROXY, proxy.url.c_str());
      // The user named this proxy for every site; the environment's exceptions do not apply.
      curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
      return;
  }
}

}  // namespace

std::string_view failure_kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::none:
      return "None";
    case FailureKind::connect_timeout:
      return "ConnectTimeout";
    case FailureKind::read_timeout:
      return "ReadTimeout";
    case FailureKind::connection:
      return "ConnectionError";
    case FailureKind::http_status:
      return "HTTPError";
    case FailureKind::other:
      return "RequestError";
  }
  // Reached only for a value outside the listed enumerators.
  return "RequestError";
}

HttpResponse CurlHttpClient::get(const HttpRequest& request) {
  HttpResponse out;
  try {
    ensure_curl_initialized();
  } catch (const std::exception& e) {
    out.failure = FailureKind::other;
    out.description = e.what();
    return out;
  }
  Transfer t;
  t.cap = request.max_body_bytes;
  t.cancel = cancel_;
  t.request_cancel = request.cancel;
  // A request cancelled before it starts returns without creating a handle.
  if (t.cancel_requested()) {
    out.failure = FailureKind::other;
    out.description = "cancelled";
    return out;
  }

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    out.failure = FailureKind::other;
    out.description = "curl_easy_init failed";
    return out;
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }

  // The request's time-out serves both as the connect limit and as the stall window below.
  const long timeout_ms = static_cast<long>(request.timeout.count());
  // The low-speed window is whole seconds; a sub-second time-out still allows one second.
  const long stall_secs = std::max(1L, (timeout_ms + 999) / 1000);
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  // Falling below 1 byte per second for stall_secs ends the transfer with
  // CURLE_OPERATION_TIMEDOUT, which describe reports as a read time-out.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_secs);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  // A redirect must not lead to file:, ftp: or any scheme other than the web's own.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  const bool from_https = starts_with_ci(request.url, "https://");
  // A request that began on https may only be redirected to https; a redirect elsewhere fails with
  // CURLE_UNSUPPORTED_PROTOCOL, which the failure description reports as a refused redirect.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, from_https ? "https" : "http,https");
  // The overall deadline applies to the whole transfer, redirects included, separately from the
  // per-request time-out.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(settings_.transfer_deadline.count()));
  if (!settings_.extra_ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.extra_ca_file.c_str());
  }
  apply_proxy(curl, settings_.proxy, request.url);
  // An empty value offers every encoding libcurl supports and makes it decode the body before
  // on_body sees it.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Lets libcurl stop early when the server announces a larger size, in addition to the check in
  // on_body.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.cap));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // The progress callback runs only when progress reporting is switched on.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = perform(curl, t);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  long status = 0;
  // Status and headers are read even after a failure, so a partial answer still reports what
  // arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  out.status = status;
  char* ct = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct != nullptr) {
    out.content_type = ct;
    out.charset = charset_of(out.content_type);
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective != nullptr) {
    out.effective_url = effective;
  }
  // The validators of the final answer, for a conditional request next time.
  for (auto [name, field] : {std::pair{"ETag", &out.etag}, {"Last-Modified", &out.last_modified}}) {
    curl_header* h = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &h) == CURLHE_OK && h != nullptr) {
      *field = h->value;
    }
  }

  if (code != CURLE_OK) {
    detail::CurlFailureFacts facts;
    facts.code = code;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &facts.os_errno);
    curl_off_t connect_time = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect_time);
    // A connect time of 0 means no connection was ever made, which separates connect time-outs
    // from read time-outs.
    facts.connected = connect_time != 0;
    facts.cancelled = t.cancelled;
    facts.over_cap = t.over_cap;
    facts.body_cap = t.cap;
    facts.host = host_of(request.url);
    facts.detail = errbuf;
    facts.timeout = request.timeout;
    facts.deadline = settings_.transfer_deadline;
    // libcurl keeps its own clock; a little slack keeps a deadline from reading as a stall.
    facts.deadline_passed = elapsed + std::chrono::milliseconds(100) >= settings_.transfer_deadline;
    facts.from_https = from_https;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &facts.proxy_status);
    auto failure = detail::describe_curl_failure(facts);
    out.failure = failure.kind;
    out.network = failure.network;
    out.description = std::move(failure.description);
  } else if (status >= 400) {
    out.failure = FailureKind::http_status;
    out.description = "HTTP " + std::to_string(status);
  } else {
    out.body = std::move(t.body);
  }

  // Every path after the handle was created ends here, so the header list and handle are always
  // freed.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return out;
}

}  // namespace norta::net
