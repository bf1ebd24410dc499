#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "services/sources/adapters.h"
#include "services/sources/base.h"

// The feed reader (RSS 2.0, RSS 1.0/RDF, Atom). fetch_rss (adapters.h) is the network path;
// read_feed is everything after the download, shared by the network path and the probe.
namespace norta::sources {

inline constexpr const char* RSS_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36 QuorvixDariv/0.3";
inline constexpr const char* RSS_ACCEPT =
    "application/rss+xml, application/atom+xml, application/xml, text/xml, */*";
inline constexpr const char* ACCEPT_LANGUAGE_JA = "ja,en-US;q=0.7,en;q=0.3";

// Bytes of a feed to items: format recognition, the first max_items entries, the item rules.
// A body that is not well-formed XML gives the error "XMLパースエラー: …"; a document that is no
// feed gives no items, no error and a warning in the log. Never throws.
FetchResult parse_feed(std::string_view bytes, const std::string& source_name,
                       const std::string& source_type, const std::string& category, int max_items);

// parse_feed plus the reader's log lines (success with the count, or the failure), which name
// `feed_url` (a file's path when the probe reads one).
FetchResult read_feed(std::string_view bytes, const std::string& feed_url,
                      const std::string& source_name, const std::string& source_type,
                      const std::string& category, int max_items);

namespace detail {

struct ParsedFeed {
  FetchResult result;
  bool recognised = false;  // the root named a feed format
};
// parse_feed, telling a document that is no feed apart from an empty feed.
ParsedFeed parse_feed_document(std::string_view bytes, const std::string& source_name,
                               const std::string& source_type, const std::string& category,
                               int max_items);

// A feed date as YYYY-MM-DD, or "" (ISO 8601 and Dublin Core prefixes, RFC 2822 in the text's
// own zone, YYYY/MM/DD). A date that does not exist, or whose year lies outside
// FEED_FIRST_YEAR to the year after `today`'s (Japan time), is unreadable and gives "".
inline constexpr int FEED_FIRST_YEAR = 1990;
std::string to_ymd(std::string_view text, std::chrono::system_clock::time_point today);
std::string to_ymd(std::string_view text);

// The item's identifier when it has one, else one derived from its link.
std::optional<std::string> feed_external_id(std::string_view identifier, std::string_view link);

// The calendar date of an RFC 2822 date-time as written, or nullopt when it does not parse or
// names an impossible date.
std::optional<std::string> rfc2822_date(std::string_view text);

}  // namespace detail

}  // namespace norta::sources
