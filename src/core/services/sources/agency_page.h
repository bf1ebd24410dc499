#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "services/sources/base.h"
#include "services/sources/sites.h"

// The agencies read from HTML list pages share one algorithm; each adapter is a table of values
// for it. A single-page adapter reads one page and logs; a two-candidate adapter makes the same
// attempt, silently, on a first-choice page and, when that yields nothing, on a second one.
namespace norta::sources::agency {

inline constexpr const char* NO_ENTRIES_ERROR =
    "HTMLからニュース項目を抽出できず（構造変更の可能性）";

// What one list page is read with.
struct PageRules {
  std::string source_name;
  std::string category;
  std::string advice;  // appended to the title sentence of every summary
  std::vector<std::string> item_tags;
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
};

struct SinglePageAgency {
  std::string site_id;  // key of the site's origin in the table of sites
  std::string path;
  std::string log_tag;
  std::string logger_name;
  PageRules rules;
};

struct TwoCandidateAgency {
  std::string site_id;
  std::string parent_site_id;  // the ministry whose domain must hold the entries' hosts
  std::string first_path;
  std::string second_path;
  std::string logger_name;  // the log lines begin with the source name
  PageRules rules;
};

// One attempt on one page and how it ended, so a caller can log the stage.
struct Attempt {
  enum class Outcome { items, fetch_failed, parse_failed, no_entries };
  Outcome outcome = Outcome::items;
  FetchResult result;         // items (maybe none after the domain test) or the error text
  std::string failure_cause;  // the parse failure's own message, for the log
};
Attempt try_url(net::HttpClient& http, const PageRules& rules, const std::string& url,
                const std::string& origin, const std::string& domain, int max_items);

FetchResult fetch_single_page(net::HttpClient& http, const Sites& sites,
                              const SinglePageAgency& agency, int max_items);
FetchResult fetch_two_candidates(net::HttpClient& http, const Sites& sites,
                                 const TwoCandidateAgency& agency, int max_items);

// The host of an origin less its first label: "https://www.jftc.go.jp" gives "jftc.go.jp".
std::string domain_of_origin(std::string_view origin);

// The last path segment with any query or fragment, at most 60 characters; the last 40 characters
// of the address when that segment is empty.
std::string ext_id_from_url(std::string_view url);

}  // namespace norta::sources::agency
