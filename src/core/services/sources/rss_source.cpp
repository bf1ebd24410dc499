/*
 * Downloads a feed and turns its bytes into a FetchResult, logging one line per outcome under the
 * rss_source logger. fetch_rss builds the GET with the feed headers, timeout and body cap, maps a
 * timeout or a failed response to an error result, and hands the body to read_feed. read_feed runs
 * parse_feed_document and sorts the outcome into failure, unrecognised document or success. Every
 * error result here is made by failed, so it carries no items and is logged with the source name
 * and address.
 */
#include "services/sources/rss_source.h"

#include "log/logging.h"
#include "services/sources/fetch_errors.h"

namespace norta::sources {

namespace {

// Used as request.timeout in fetch_rss; a connect or read timeout gets the short error タイムアウト
// instead of the connection error text.
constexpr auto FEED_TIMEOUT = std::chrono::seconds(20);

// Logs the failure and returns no items with `error`, the shape of every failing result in this
// file.
FetchResult failed(const std::string& error, const std::string& feed_url,
                   const std::string& source_name) {
  log::get_logger("rss_source")->error("{} RSS取得失敗: {} url={}", source_name, error, feed_url);
  return FetchResult{{}, error};
}

}  // namespace

FetchResult read_feed(std::string_view bytes, const std::string& feed_url,
                      const std::string& source_name, const std::string& source_type,
                      const std::string& category, int max_items) {
  detail::ParsedFeed parsed;
  // Any std::exception from parsing becomes the same logged error result instead of propagating.
  try {
    parsed = detail::parse_feed_document(bytes, source_name, source_type, category, max_items);
  } catch (const std::exception& e) {
    return failed(detail::exception_text(e), feed_url, source_name);
  }
  FetchResult& result = parsed.result;
  // A parser error, such as a body that is not well-formed XML, is logged here, and whatever items
  // the parser kept are dropped, because failed returns none.
  if (!result.error.empty()) return failed(result.error, feed_url, source_name);
  // A document that is no feed was reported by its warning; it is no success either.
  if (!parsed.recognised) return result;
  // Only a recognised feed reaches the success line, whose count is the items kept after
  // max_items; an empty feed logs 0件.
  log::get_logger("rss_source")
      ->info("{} RSS取得成功: {}件 url={}", source_name, result.items.size(), feed_url);
  return result;
}

FetchResult fetch_rss(net::HttpClient& http, const std::string& feed_url,
                      const std::string& source_name, const std::string& source_type,
                      const std::string& category, int max_items) {
  try {
    net::HttpRequest request;
    request.url = feed_url;
    request.timeout = FEED_TIMEOUT;
    request.max_body_bytes = FEED_MAX_BODY_BYTES;
    request.headers = {{"User-Agent", RSS_USER_AGENT},
                       {"Accept", RSS_ACCEPT},
                       {"Accept-Language", ACCEPT_LANGUAGE_JA}};
    const net::HttpResponse response = http.get(request);
    // Timeouts are tested before ok() so they get their own message; every other failure kind or
    // non-success status goes through connection_error_text.
    if (response.failure == net::FailureKind::connect_timeout ||
        response.failure == net::FailureKind::read_timeout) {
      return failed("タイムアウト", feed_url, source_name);
    }
    if (!response.ok()) {
      return failed(detail::connection_error_text(response), feed_url, source_name);
    }
    return read_feed(response.body, feed_url, source_name, source_type, category, max_items);
  } catch (const std::exception& e) {
    return failed(detail::exception_text(e), feed_url, source_name);
  }
}

}  // namespace norta::sources
