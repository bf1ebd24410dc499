#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

namespace norta::sources {

namespace {

// The top page carries the newest notices; the press-release index pages are menus, so links
// are kept to the paths of releases, guidelines and case pages.
const agency::SinglePageAgency& jftc() {
  static const agency::SinglePageAgency table{
      .site_id = "jftc",
      .path = "/",
      .log_tag = "JFTC",
      .logger_name = "jftc_source",
      .rules = {.source_name = "公正取引委員会",
                .category = "取引規制",
                .advice = "公正取引委員会の報道発表です。独占禁止法・下請法・フリーランス法・価格転"
                          "嫁等への影響を確認してください。",
                .item_tags = {"li", "dd", "div"},
                .includes = {"/houdou/", "/pressrelease/", "/dk/", "/toriteki/", "/cprc/", "/fllaw",
                             "/keihyouhou", "/jirei"},
                .excludes = agency::common_excludes_plus(
                    {"kohokatsudo_2/index.html", "kohokatsudo_3/index.html"})}};
  return table;
}

}  // namespace

FetchResult fetch_jftc_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return agency::fetch_single_page(http, sites, jftc(), max_items);
}

}  // namespace norta::sources
