/*
 * Builds the error texts feed adapters report: connection_error_text picks a connection-error
 * message carrying the HTTP status or the response description by failure kind, and exception_text
 * labels an exception as a memory or runtime failure.
 */
#include "services/sources/fetch_errors.h"

#include <new>

namespace norta::sources::detail {

std::string connection_error_text(const net::HttpResponse& response) {
  switch (response.failure) {
    case net::FailureKind::http_status:
      return "接続エラー: HTTP " + std::to_string(response.status);
    case net::FailureKind::connection:
    case net::FailureKind::connect_timeout:
    case net::FailureKind::read_timeout:
      return "接続エラー: " + response.description;
    // These fall through to the generic form built from failure_kind_name and the description.
    case net::FailureKind::other:
    case net::FailureKind::none:
      break;
  }
  return std::string(net::failure_kind_name(response.failure)) + ": " + response.description;
}

std::string exception_text(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
    return std::string("MemoryError: ") + e.what();
  return std::string("RuntimeError: ") + e.what();
}

}  // namespace norta::sources::detail
