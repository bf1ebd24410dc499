#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

namespace norta::sources {

namespace {

// The agency's site lies under the ministry's domain, whose servers may time out from some
// networks: the news page first, the press-release list when that yields nothing.
const agency::TwoCandidateAgency& enecho() {
  static const agency::TwoCandidateAgency table{
      "enecho",
      "meti",
      "/news/",
      "/notice/news_release/",
      "enecho_source",
      {"資源エネルギー庁",
       "再エネ・電力",
       "資源エネルギー庁の公表情報です。再エネ・電気事業法・FIT/"
       "FIP・電力需給等への影響を確認してください。",
       {"li", "dd", "tr", "div"},
       {},
       agency::common_excludes_plus({".pdf"})}};
  return table;
}

}  // namespace

FetchResult fetch_enecho_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return agency::fetch_two_candidates(http, sites, enecho(), max_items);
}

}  // namespace norta::sources
