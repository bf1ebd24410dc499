#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

namespace norta::sources {

namespace {

// The top page carries the newest notices as list items, each beginning with its era date.
const agency::SinglePageAgency& ppc() {
  static const agency::SinglePageAgency table{
      .site_id = "ppc",
      .path = "/",
      .log_tag = "PPC",
      .logger_name = "ppc_source",
      .rules = {.source_name = "個人情報保護委員会",
                .category = "個人情報・情報管理",
                .advice = "個人情報保護委員会の公表情報です。個人情報保護法・ガイドライン・漏えい対"
                          "応等への影響を確認してください。",
                .item_tags = {"li", "dd", "div"},
                .includes = {},
                .excludes = agency::common_excludes()}};
  return table;
}

}  // namespace

FetchResult fetch_ppc_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return agency::fetch_single_page(http, sites, ppc(), max_items);
}

}  // namespace norta::sources
