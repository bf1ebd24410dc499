#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "services/sources/adapters.h"
#include "services/sources/base.h"

// The e-Gov public-comment adapter. fetch_egov_pubcomment (adapters.h) downloads the feed;
// read_egov_feed is everything after the download, shared with the probe.
namespace norta::sources {

inline constexpr const char* EGOV_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";
inline constexpr const char* EGOV_ACCEPT = "application/rss+xml, application/xml, text/xml, */*";
inline constexpr const char* EGOV_FALLBACK_BODY = "e-Govパブリックコメント";

// Bytes of the feed to items, every call in the feed up to EGOV_MAX_ITEMS (the user's item
// limit does not apply). A body that is not well-formed XML gives "XMLパースエラー: …". Logs
// only a feed past the cap, and never throws.
FetchResult parse_egov_feed(std::string_view bytes);

// The feed lists the calls now open, some 20 to 50. A feed far longer than that is not the
// portal's: only its first calls are read, and the log says so.
inline constexpr std::size_t EGOV_MAX_ITEMS = 500;

// parse_egov_feed plus the adapter's log lines.
FetchResult read_egov_feed(std::string_view bytes);

// The download and read_egov_feed, from any address of the feed; fetch_egov_pubcomment is this
// on the e-Gov origin of the table of sites.
FetchResult fetch_egov_feed(net::HttpClient& http, const std::string& feed_url);

// Each field of a call's description (deadline, category, contact block) is cut to this many
// characters before the summary is built on it.
inline constexpr std::size_t EGOV_MAX_FIELD_CHARS = 500;

namespace detail {

struct PubcommentFields {
  std::string published;  // as written, YYYY/MM/DD, or ""
  std::string deadline;
  std::string category;
  std::string contact;  // the contact block, to the end of the description
};

// The description as plain text: references decoded, line-break tags made line breaks, other
// tags removed, trimmed.
std::string egov_plain_description(std::string_view description);
PubcommentFields egov_fields(std::string_view plain_description);
// The responsible body named in a contact block; never empty.
std::string extract_org(std::string_view contact);
// The digits after the first "id=" that a digit follows, or nullopt.
std::optional<std::string> egov_external_id(std::string_view link);

}  // namespace detail

}  // namespace norta::sources
