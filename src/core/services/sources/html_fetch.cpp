/*
 * Fetches one page over HTTP and reduces every outcome to an HtmlPage: decoded text, or an error
 * text with empty text. fetch_page sends a GET with browser-like headers and the given timeout,
 * and gives each failure kind its own message. It decodes the body by the charset the client
 * reports, else the one in the Content-Type. Any exception becomes an error text too, so callers
 * check only the error field.
 */
#include <chrono>
#include <string>

#include "services/sources/fetch_errors.h"
#include "services/sources/html_source.h"
#include "services/sources/page_fetch.h"

namespace norta::sources {

namespace detail {

HtmlPage fetch_page(net::HttpClient& http, const std::string& url, const char* user_agent,
                    int timeout_seconds, std::string_view status_prefix) {
  try {
    net::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", user_agent},
                       {"Accept", HTML_ACCEPT},
                       {"Accept-Language", HTML_ACCEPT_LANGUAGE}};
    request.timeout = std::chrono::seconds(timeout_seconds);
    const net::HttpResponse response = http.get(request);
    switch (response.failure) {
      case net::FailureKind::none:
        break;
      case net::FailureKind::connect_timeout:
      case net::FailureKind::read_timeout:
        return {{}, "HTMLタイムアウト"};
      case net::FailureKind::connection:
        return {{}, "HTML接続エラー: " + response.description};
      case net::FailureKind::http_status:
        return {{}, std::string(status_prefix) + std::to_string(response.status)};
      case net::FailureKind::other:
        return {{},
                "HTML取得エラー: " + std::string(net::failure_kind_name(response.failure)) + ": " +
                    response.description};
    }
    // A response with no failure kind can still carry an error status. It gets the same text as
    // the http_status case, so a 404 through fetch_html reads "HTTP 404".
    if (response.status >= 400) {
      return {{}, std::string(status_prefix) + std::to_string(response.status)};
    }
    const std::string declared = response.charset.empty()
                                     ? charset_of_content_type(response.content_type)
                                     : response.charset;
    return {decode_with_charset(response.body, declared), {}};
  } catch (const std::exception& e) {
    return {{}, "HTML取得エラー: " + exception_text(e)};
  }
}

}  // namespace detail

HtmlPage fetch_html(net::HttpClient& http, const std::string& url, int timeout_seconds) {
  return detail::fetch_page(http, url, HTML_USER_AGENT, timeout_seconds, "HTTP ");
}

}  // namespace norta::sources
