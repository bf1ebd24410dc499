#pragma once
#include <exception>
#include <string>

#include "net/http_client.h"

// Shared by the feed adapters: how a failed download or an unexpected exception becomes the
// adapter's error text.
namespace norta::sources::detail {

// "接続エラー: HTTP 404", "接続エラー: <description>", or the kind name and description.
// Time-outs are left to the caller, whose texts differ.
std::string connection_error_text(const net::HttpResponse& response);

// "<kind>: <message>" for a failure nobody anticipated.
std::string exception_text(const std::exception& e);

}  // namespace norta::sources::detail
