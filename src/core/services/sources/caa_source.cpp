#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

namespace norta::sources {

namespace {

// The archive list covers every category; the notice menu page holds no entries.
const agency::SinglePageAgency& caa() {
  static const agency::SinglePageAgency table{
      "caa",
      "/notice/archive/",
      "消費者庁",
      "caa_source",
      {"消費者庁",
       "取引規制・消費者法",
       "消費者庁の公表情報です。景品表示法・特定商取引法・消費者契約法等への影響を確認してください"
       "。",
       {"li", "dd", "tr", "div"},
       {},
       agency::common_excludes_plus({"/about_us/", "/sitemap", "/contact"})}};
  return table;
}

}  // namespace

FetchResult fetch_caa_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return agency::fetch_single_page(http, sites, caa(), max_items);
}

}  // namespace norta::sources
