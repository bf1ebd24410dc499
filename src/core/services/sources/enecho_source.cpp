#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

namespace norta::sources {

namespace {

// The agency's site lies under the ministry's domain, whose servers may time out from some
// networks: the news page first, the press-release list when that yields nothing.
const agency::TwoCandidateAgency& enecho() {
  static const agency::TwoCandidateAgency table{
      .site_id = "enecho",
      .parent_site_id = "meti",
      .first_path = "/news/",
      .second_path = "/notice/news_release/",
      .logger_name = "enecho_source",
      .rules = {.source_name = "資源エネルギー庁",
                .category = "再エネ・電力",
                .advice = "資源エネルギー庁の公表情報です。再エネ・電気事業法・FIT/"
                          "FIP・電力需給等への影響を確認してください。",
                .item_tags = {"li", "dd", "tr", "div"},
                .includes = {},
                .excludes = agency::common_excludes_plus({".pdf"})}};
  return table;
}

}  // namespace

FetchResult fetch_enecho_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return agency::fetch_two_candidates(http, sites, enecho(), max_items);
}

}  // namespace norta::sources
