#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

namespace norta::sources {

namespace {

// The agency's feed address answers with an error page; its news page lists some 200 entries.
const agency::SinglePageAgency& nta() {
  static const agency::SinglePageAgency table{
      .site_id = "nta",
      .path = "/information/news/index.htm",
      .log_tag = "NTA",
      .logger_name = "nta_source",
      .rules = {.source_name = "国税庁",
                .category = "税務・会計",
                .advice = "国税庁の公表情報です。電子帳簿保存法・インボイス制度・印紙税・法人税/"
                          "消費税等への影響を確認してください。",
                .item_tags = {"li", "dd", "tr", "div"},
                .includes = {},
                .excludes = agency::common_excludes()}};
  return table;
}

}  // namespace

FetchResult fetch_nta_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return agency::fetch_single_page(http, sites, nta(), max_items);
}

}  // namespace norta::sources
