#pragma once
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

// The shared toolkit for bodies that publish only an HTML list page: fetch and decode a page,
// find Western and Japanese-era dates, make links absolute, and pick dated, linked entries out
// of a page by structure alone, without knowing its markup.
namespace norta::sources {

// One dated, linked entry found on a list page.
struct HtmlCandidate {
  std::string title;
  std::string url;             // the chosen link, made absolute
  std::string published_date;  // YYYY-MM-DD, never empty
  std::string raw_text;        // the text content of the entry's element
};

inline constexpr int DEFAULT_HTML_TIMEOUT_SECONDS = 25;
inline constexpr int DEFAULT_HTML_MAX_ITEMS = 30;

inline constexpr const char* HTML_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36 QuorvixDariv/0.45";
inline constexpr const char* HTML_ACCEPT = "text/html,application/xhtml+xml,*/*";
inline constexpr const char* HTML_ACCEPT_LANGUAGE = "ja,en;q=0.7";

const std::vector<std::string>& default_item_tags();  // li, tr, dd, div, article

struct HtmlPage {
  std::string text;   // the decoded page; empty on failure
  std::string error;  // empty on success
};

// GET of `url`; a status of 400 or above, a time-out or a connection failure comes back as an
// error text ("HTMLタイムアウト", "HTML接続エラー: …", "HTTP 404", "HTML取得エラー: …").
HtmlPage fetch_html(net::HttpClient& http, const std::string& url,
                    int timeout_seconds = DEFAULT_HTML_TIMEOUT_SECONDS);

// The charset parameter of a Content-Type value, unquoted, or empty.
std::string charset_of_content_type(std::string_view content_type);

// The encoding a body is read in: the declared charset unless it is empty, ISO-8859-1 or a
// name no converter knows; else what the statistical detector finds; else UTF-8.
std::string choose_encoding(std::string_view body, std::string_view declared_charset);

// Decodes a body to UTF-8 by the rule above; every undecodable sequence becomes U+FFFD.
// A charset declared only inside the page (a meta element) is not consulted.
std::string decode_with_charset(std::string_view body, std::string_view declared_charset);
std::string decode_body(std::string_view body, std::string_view content_type);

// The first recognised date in `text` as YYYY-MM-DD, or empty. 令和 and 平成 dates win over
// Western ones anywhere in the text; Western dates must lie in 1901-2099 with a sane month and
// day. Digits of any script are read by value.
std::string normalize_date(std::string_view text);

// `text` with every date removed, leading brackets and white space dropped and runs of white
// space collapsed: the title of last resort for an entry whose link text says nothing.
std::string strip_meta(std::string_view text);

// `href` resolved against `base_url` by RFC 3986. Absolute http(s), mailto: and javascript:
// links come back unchanged (trimmed); an empty link gives empty.
std::string make_absolute_url(std::string_view href, std::string_view base_url);

// Dated, linked entries of a page, innermost elements only, in document order, at most
// `max_items`. Never reports an error: an unreadable page, or one too large or nested too
// deeply for the parser, gives an empty list. Runs in time linear in the page; a set `cancel` flag
// ends it with detail::WalkCancelled.
std::vector<HtmlCandidate> extract_candidates(
    std::string_view html_text, std::string_view base_url,
    const std::vector<std::string>& item_tags = default_item_tags(),
    const std::vector<std::string>& url_includes = {},
    const std::vector<std::string>& url_excludes = {}, int max_items = DEFAULT_HTML_MAX_ITEMS,
    const std::atomic<bool>* cancel = nullptr);

}  // namespace norta::sources
