#pragma once
#include <string>

#include "net/http_client.h"
#include "services/sources/base.h"
#include "services/sources/sites.h"

namespace norta::services {
struct SourceEntry;
}

// Every adapter the fetch run dispatches to. Each takes the HTTP client and the table of sites
// it was given, and returns items plus an error text; none throws.
namespace norta::sources {

inline constexpr int DEFAULT_MAX_ITEMS = 30;

// The largest feed body read (e-Gov's included). Real feeds stay under 1 MiB, e-Gov's list of
// 500 calls near 0.5 MiB; a parsed feed takes up to some forty times its bytes, so the general
// body cap would let one feed take more than a gigabyte.
inline constexpr std::size_t FEED_MAX_BODY_BYTES = 4u * 1024u * 1024u;

// Feed reader (RSS 2.0, RSS 1.0/RDF, Atom).
FetchResult fetch_rss(net::HttpClient& http, const std::string& feed_url,
                      const std::string& source_name, const std::string& source_type,
                      const std::string& category, int max_items = DEFAULT_MAX_ITEMS);

// e-Gov public comments; not limited by an item count.
FetchResult fetch_egov_pubcomment(net::HttpClient& http, const Sites& sites);

// METI: the Atom feed first, the press page when the feed yields nothing.
struct MetiResult {
  std::vector<SourceItem> items;
  std::string source_type;  // "省庁RSS", "省庁HTML", or empty when both ways failed
  std::string error;
};
MetiResult fetch_meti_items(net::HttpClient& http, const Sites& sites,
                            int max_items = DEFAULT_MAX_ITEMS);

// The HTML list readers over a catalogue entry: one page, or a first and a second choice.
FetchResult fetch_single_page_source(net::HttpClient& http, const Sites& sites,
                                     const services::SourceEntry& entry, int max_items);
FetchResult fetch_two_candidate_source(net::HttpClient& http, const Sites& sites,
                                       const services::SourceEntry& entry, int max_items);

// Single-page agency adapters, by name.
FetchResult fetch_caa_items(net::HttpClient& http, const Sites& sites,
                            int max_items = DEFAULT_MAX_ITEMS);
FetchResult fetch_jftc_items(net::HttpClient& http, const Sites& sites,
                             int max_items = DEFAULT_MAX_ITEMS);
FetchResult fetch_moj_items(net::HttpClient& http, const Sites& sites,
                            int max_items = DEFAULT_MAX_ITEMS);
FetchResult fetch_nta_items(net::HttpClient& http, const Sites& sites,
                            int max_items = DEFAULT_MAX_ITEMS);
FetchResult fetch_ppc_items(net::HttpClient& http, const Sites& sites,
                            int max_items = DEFAULT_MAX_ITEMS);

// Two-candidate agency adapters, by name.
FetchResult fetch_enecho_items(net::HttpClient& http, const Sites& sites,
                               int max_items = DEFAULT_MAX_ITEMS);
FetchResult fetch_sme_items(net::HttpClient& http, const Sites& sites,
                            int max_items = DEFAULT_MAX_ITEMS);

}  // namespace norta::sources
