#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

namespace norta::sources {

namespace {

// Like the energy agency: the news page first, the top page when that yields nothing.
const agency::TwoCandidateAgency& sme() {
  static const agency::TwoCandidateAgency table{
      .site_id = "sme",
      .parent_site_id = "meti",
      .first_path = "/news/",
      .second_path = "/",
      .logger_name = "sme_source",
      .rules = {.source_name = "中小企業庁",
                .category = "取引規制",
                .advice = "中小企業庁の公表情報です。下請法・価格転嫁・事業承継・取引適正化・補助金"
                          "等への影響を確認してください。",
                .item_tags = {"li", "dd", "tr", "div"},
                .includes = {},
                .excludes = agency::common_excludes_plus({".pdf"})}};
  return table;
}

}  // namespace

FetchResult fetch_sme_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return agency::fetch_two_candidates(http, sites, sme(), max_items);
}

}  // namespace norta::sources
