/*
 * Turns the facts gathered about a failed libcurl transfer into a failure kind, a readable
 * description and a network class. describe picks the text by checking, in order, cancellation,
 * the body cap, a proxy that refused the tunnel, and then the CURLcode. Connection-type codes are
 * refined by the OS error number. network_class sorts the same facts into broad network causes,
 * and describe_curl_failure joins both results. Free-form libcurl detail is passed through
 * scrub_digits before it is appended.
 */
#include "net/curl_failure.h"

#include <cerrno>

#include <curl/curl.h>

namespace norta::net::detail {

namespace {

// libcurl's own messages carry ports, byte counts and library error codes. The error humaniser
// looks for status codes anywhere in a text, so a port such as 45003 would read as a server
// error; digit runs of three or more are therefore dropped from the detail we pass on.
std::string scrub_digits(std::string_view text) {
  // Example: "port 45003 after 12 ms" becomes "port # after 12 ms"; each run of three or more
  // digits collapses to a single '#'.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] >= '0' && text[i] <= '9') {
      std::size_t j = i;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      // Runs of one or two digits are kept as they are.
      if (j - i >= 3) {
        out += '#';
      } else {
        out.append(text.substr(i, j - i));
      }
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Appends the scrubbed detail in parentheses, and only when libcurl left any text.
std::string with_detail(std::string text, const std::string& detail) {
  if (!detail.empty()) {
    text += " (";
    text += scrub_digits(detail);
    text += ")";
  }
  return text;
}

// Whole seconds print as seconds, anything else as milliseconds: 5000 gives "5s", 1500 gives
// "1500ms".
std::string seconds_text(std::chrono::milliseconds d) {
  const long long ms = d.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

// CURLINFO_OS_ERRNO holds errno on POSIX systems and a WSA error number on Windows.
bool is_reset(long e) {
  return e == ECONNRESET || e == 10054;
}
bool is_refused(long e) {
  return e == ECONNREFUSED || e == 10061;
}
bool is_aborted(long e) {
  return e == ECONNABORTED || e == EPIPE || e == 10053;
}
bool is_unreachable(long e) {
  return e == ENETUNREACH || e == EHOSTUNREACH || e == 10051 || e == 10065;
}

DescribedFailure connection(std::string description) {
  return {FailureKind::connection, std::move(description)};
}

NetworkClass network_class(const CurlFailureFacts& f) {
  // Cancellation and an oversized body are not network causes, so they are checked before the
  // proxy status can claim them.
  if (f.cancelled || f.over_cap) return NetworkClass::none;
  // A proxy answer of 400 or more outranks the CURLcode.
  if (f.proxy_status >= 400) return NetworkClass::proxy;
  switch (f.code) {
    case CURLE_OPERATION_TIMEDOUT:
      // A server that accepted the connection was reached, however slow its answer.
      return f.connected ? NetworkClass::none : NetworkClass::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
      return NetworkClass::name_not_resolved;
    case CURLE_COULDNT_RESOLVE_PROXY:
#if LIBCURL_VERSION_NUM >= 0x074900
    case CURLE_PROXY:
#endif
      return NetworkClass::proxy;
    case CURLE_COULDNT_CONNECT:
      return NetworkClass::refused;
    default:
      return NetworkClass::none;
  }
}

DescribedFailure describe(const CurlFailureFacts& f) {
  if (f.cancelled) return {FailureKind::other, "cancelled"};
  // libcurl's own size stop (from CURLOPT_MAXFILESIZE) and the write callback's cap produce the
  // same text; the cap is shown in whole MiB by integer division, so 10485760 bytes reads as "10
  // MiB".
  if (f.over_cap || f.code == CURLE_FILESIZE_EXCEEDED) {
    return {FailureKind::other, "the response body exceeds the limit of " +
                                    std::to_string(f.body_cap / (1024 * 1024)) + " MiB"};
  }
  if (f.proxy_status >= 400) {
    return connection("ProxyError: the proxy refused the tunnel to " + f.host);
  }
  switch (f.code) {
    case CURLE_OPERATION_TIMEDOUT:
      // The order matters: a deadline passed after connecting is a total-time limit, no connection
      // at all is a connect time-out, and a connected transfer inside its deadline stalled, which
      // reads as a read time-out.
      if (f.deadline_passed && f.connected) {
        return {FailureKind::read_timeout,
                "ReadTimeout: the transfer timed out (total time limit=" +
                    seconds_text(f.deadline) + ")"};
      }
      if (!f.connected) {
        return {FailureKind::connect_timeout,
                "ConnectTimeout: connection to " + f.host +
                    " timed out (connect timeout=" + seconds_text(f.timeout) + ")"};
      }
      return {FailureKind::read_timeout,
              "ReadTimeout: read timed out (read timeout=" + seconds_text(f.timeout) + ")"};
    case CURLE_COULDNT_RESOLVE_HOST:
      return connection("NameResolutionError: getaddrinfo failed for " + f.host);
    case CURLE_COULDNT_RESOLVE_PROXY:
      return connection(
          with_detail("NameResolutionError: getaddrinfo failed for the proxy", f.detail));
    case CURLE_PEER_FAILED_VERIFICATION:
      return connection(with_detail("SSLError: certificate verify failed", f.detail));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      // A reset during the handshake gets its own text instead of the generic TLS failure.
      if (is_reset(f.os_errno)) {
        return connection(
            "ConnectionResetError (10054): connection reset by peer during the SSL handshake");
      }
      return connection(with_detail("SSLError: the secure connection failed", f.detail));
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
      // The error number is tested as reset, then refused, then unreachable, then aborted, so the
      // first match decides the text.
      if (is_reset(f.os_errno)) {
        return connection("ConnectionResetError (10054): connection reset by peer");
      }
      if (is_refused(f.os_errno)) {
        return connection("ConnectionRefusedError: Connection refused by " + f.host);
      }
      if (is_unreachable(f.os_errno)) {
        return connection("ConnectionError: no route to " + f.host);
      }
      // An empty or cut-off reply counts as aborted by the server whatever the error number says.
      if (is_aborted(f.os_errno) || f.code == CURLE_GOT_NOTHING || f.code == CURLE_PARTIAL_FILE) {
        return connection(
            with_detail("ConnectionError: connection aborted by the server", f.detail));
      }
      return connection(with_detail("ConnectionError: the connection failed", f.detail));
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The requested scheme is always allowed, so with https it was a redirect that failed.
      if (f.from_https) {
        return connection(
            "SSLError: refused a redirect from https to an address that is not https");
      }
      return {FailureKind::other,
              with_detail(curl_easy_strerror(static_cast<CURLcode>(f.code)), f.detail)};
    case CURLE_TOO_MANY_REDIRECTS:
      return {FailureKind::other, "too many redirects (more than ten)"};
    default:
      return {FailureKind::other,
              with_detail(curl_easy_strerror(static_cast<CURLcode>(f.code)), f.detail)};
  }
}

}  // namespace

// The description and the network class come from separate passes over the same facts.
DescribedFailure describe_curl_failure(const CurlFailureFacts& facts) {
  DescribedFailure out = describe(facts);
  out.network = network_class(facts);
  return out;
}

}  // namespace norta::net::detail
