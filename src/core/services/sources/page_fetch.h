#pragma once
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "services/sources/html_source.h"

// The GET and decoding behind fetch_html and the METI press page, which differ only in their
// User-Agent and in the words before a failing status code.
namespace norta::sources::detail {

HtmlPage fetch_page(net::HttpClient& http, const std::string& url, const char* user_agent,
                    int timeout_seconds, std::string_view status_prefix);

}  // namespace norta::sources::detail
