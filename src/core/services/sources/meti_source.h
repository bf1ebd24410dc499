#pragma once
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "services/sources/adapters.h"
#include "services/sources/base.h"

// METI: its Atom feed first, its press page only when the feed yields nothing, so the
// ministry's site is asked as little as possible. fetch_meti_items is declared in adapters.h;
// the source's id, names and paths are its catalogue entry.
namespace norta::sources::meti {

inline constexpr const char* PRESS_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36 QuorvixDariv/0.4";
inline constexpr int PRESS_TIMEOUT_SECONDS = 25;
inline constexpr const char* NO_RELEASES_ERROR =
    "HTMLからニュースリリースを抽出できず（構造変更の可能性）";

// Items for the release links of a press page, keyed on the address form of release pages rather
// than on the page's layout; links are left as written. Throws when the page cannot be parsed at
// all, or refuses it (detail::PageRefused), and with detail::WalkCancelled once `cancel` is set.
std::vector<SourceItem> parse_press_html(std::string_view page, int max_items,
                                         const std::atomic<bool>* cancel = nullptr);

// The press page's items, or its error text.
FetchResult fetch_html_press(net::HttpClient& http, const std::string& press_url, int max_items);

// The first run of eight or more digits between two "/", else the last 40 characters of the
// address.
std::string ext_id_from_url(std::string_view url);

// Every item address that is not absolute http(s) resolved against `origin`.
void normalize_links(std::vector<SourceItem>& items, const std::string& origin);

}  // namespace norta::sources::meti
