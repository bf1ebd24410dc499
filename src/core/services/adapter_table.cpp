#include "services/adapter_table.h"

#include "services/sources/adapters.h"

namespace norta::services {

namespace {

using sources::FetchResult;
using FetchWithLimit = FetchResult (*)(net::HttpClient&, const sources::Sites&, int);

AdapterOutput from(FetchResult r) {
  return AdapterOutput{std::move(r.items), {}, std::move(r.error)};
}

Adapter agency(FetchWithLimit fn) {
  return [fn](const SourceEntry&, int max_items, net::HttpClient& http,
              const sources::Sites& sites) { return from(fn(http, sites, max_items)); };
}

}  // namespace

AdapterTable default_adapters() {
  AdapterTable table;
  table["egov_pubcomment"] = [](const SourceEntry&, int, net::HttpClient& http,
                                const sources::Sites& sites) {
    return from(sources::fetch_egov_pubcomment(http, sites));
  };
  table["rss"] = [](const SourceEntry& entry, int max_items, net::HttpClient& http,
                    const sources::Sites& sites) {
    return from(sources::fetch_rss(http, feed_url(entry, sites), entry.name, entry.source_type,
                                   entry.category, max_items));
  };
  table["meti"] = [](const SourceEntry&, int max_items, net::HttpClient& http,
                     const sources::Sites& sites) {
    sources::MetiResult r = sources::fetch_meti_items(http, sites, max_items);
    return AdapterOutput{std::move(r.items), std::move(r.source_type), std::move(r.error)};
  };
  table["ppc"] = agency(&sources::fetch_ppc_items);
  table["jftc"] = agency(&sources::fetch_jftc_items);
  table["caa"] = agency(&sources::fetch_caa_items);
  table["nta"] = agency(&sources::fetch_nta_items);
  table["moj"] = agency(&sources::fetch_moj_items);
  table["enecho"] = agency(&sources::fetch_enecho_items);
  table["sme"] = agency(&sources::fetch_sme_items);
  return table;
}

}  // namespace norta::services
