#pragma once
#include <chrono>
#include <string>

#include "net/http_client.h"

// How a failed libcurl transfer becomes a failure kind and a description. Kept apart from the
// transfer itself so that every cause, also those a test cannot provoke on this machine (a name
// that does not resolve, an expired certificate), can be checked.
namespace norta::net::detail {

struct CurlFailureFacts {
  int code = 0;            // the CURLcode of the transfer
  long os_errno = 0;       // CURLINFO_OS_ERRNO
  bool connected = false;  // CURLINFO_CONNECT_TIME_T was not 0
  bool cancelled = false;  // the cancel flag ended the transfer
  bool over_cap = false;   // the body outgrew the request's cap
  std::size_t body_cap = MAX_BODY_BYTES;
  std::string host;    // the host of the requested address
  std::string detail;  // libcurl's error buffer, possibly empty
  std::chrono::milliseconds timeout{0};
  bool deadline_passed = false;  // the whole transfer outlasted its deadline
  std::chrono::milliseconds deadline{0};
  bool from_https = false;  // the requested address was https
  long proxy_status = 0;    // CURLINFO_HTTP_CONNECTCODE: the proxy's answer to CONNECT
};

struct DescribedFailure {
  FailureKind kind = FailureKind::other;
  std::string description;
  NetworkClass network = NetworkClass::none;
};

DescribedFailure describe_curl_failure(const CurlFailureFacts& facts);

}  // namespace norta::net::detail
