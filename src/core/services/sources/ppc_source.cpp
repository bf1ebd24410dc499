#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

namespace norta::sources {

namespace {

// The top page carries the newest notices as list items, each beginning with its era date.
const agency::SinglePageAgency& ppc() {
  static const agency::SinglePageAgency table{
      "ppc",
      "/",
      "PPC",
      "ppc_source",
      {"個人情報保護委員会",
       "個人情報・情報管理",
       "個人情報保護委員会の公表情報です。個人情報保護法・ガイドライン・漏えい対応等への影響を確認"
       "してください。",
       {"li", "dd", "div"},
       {},
       agency::common_excludes()}};
  return table;
}

}  // namespace

FetchResult fetch_ppc_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return agency::fetch_single_page(http, sites, ppc(), max_items);
}

}  // namespace norta::sources
