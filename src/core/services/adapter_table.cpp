/*
 * Builds the dispatch table from a catalogue. adapter_of picks, by the entry's reader, a lambda
 * that calls the matching fetcher, and adapters_for stores one such lambda under each entry's
 * kind. Results pass through `from`, which moves items, error and capped count across and leaves
 * empty the field that only the METI adapter fills.
 */
#include "services/adapter_table.h"

#include "services/sources/adapters.h"

namespace norta::services {

namespace {

AdapterOutput from(sources::FetchResult r) {
  return AdapterOutput{std::move(r.items), {}, std::move(r.error), r.capped_count};
}

// The adapter function of each reader; every one reads what it needs from the entry it is
// handed, so the run's copy of a catalogue entry is all the context it takes.
Adapter adapter_of(Reader reader) {
  switch (reader) {
    case Reader::egov_pubcomment:
      // The e-Gov fetcher takes neither the entry nor the item limit.
      return [](const SourceEntry&, int, net::HttpClient& http, const sources::Sites& sites) {
        return from(sources::fetch_egov_pubcomment(http, sites));
      };
    case Reader::feed:
      return [](const SourceEntry& entry, int max_items, net::HttpClient& http,
                const sources::Sites& sites) {
        return from(sources::fetch_rss(http, feed_url(entry, sites), entry.name, entry.source_type,
                                       entry.category, max_items));
      };
    case Reader::meti:
      return [](const SourceEntry&, int max_items, net::HttpClient& http,
                const sources::Sites& sites) {
        sources::MetiResult r = sources::fetch_meti_items(http, sites, max_items);
        // MetiResult brings no capped count, so that field keeps its default.
        return AdapterOutput{std::move(r.items), std::move(r.source_type), std::move(r.error)};
      };
    case Reader::single_page:
      return [](const SourceEntry& entry, int max_items, net::HttpClient& http,
                const sources::Sites& sites) {
        return from(sources::fetch_single_page_source(http, sites, entry, max_items));
      };
    case Reader::two_candidates:
      return [](const SourceEntry& entry, int max_items, net::HttpClient& http,
                const sources::Sites& sites) {
        return from(sources::fetch_two_candidate_source(http, sites, entry, max_items));
      };
  }
  // Reached only for a reader value outside the enum; the result is an empty function.
  return {};
}

}  // namespace

AdapterTable adapters_for(const std::vector<SourceEntry>& table) {
  AdapterTable adapters;
  for (const SourceEntry& entry : table) adapters.emplace(entry.kind, adapter_of(entry.reader));
  return adapters;
}

AdapterTable default_adapters() {
  return adapters_for(SOURCES);
}

}  // namespace norta::services
