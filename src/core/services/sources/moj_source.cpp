#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

namespace norta::sources {

namespace {

// The ministry publishes no feed; its new-information list holds some 440 dated entries. Its
// English pages live under /EN/, which replaces /en/ in the excluded paths (the test is
// case-sensitive, so /en/ links pass).
const agency::SinglePageAgency& moj() {
  static const agency::SinglePageAgency table{
      .site_id = "moj",
      .path = "/list_info.html",
      .log_tag = "MOJ",
      .logger_name = "moj_source",
      .rules = {.source_name = "法務省",
                .category = "企業法務",
                .advice = "法務省の公表情報です。会社法・民法・商業登記・法制審議会等への影響を確認"
                          "してください。",
                .item_tags = {"li", "dd", "tr", "div"},
                .includes = {},
                .excludes = {"javascript:", "#", "/EN/", "/english/", ".css", ".js", ".jpg", ".png",
                             ".gif", ".svg"}}};
  return table;
}

}  // namespace

FetchResult fetch_moj_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return agency::fetch_single_page(http, sites, moj(), max_items);
}

}  // namespace norta::sources
