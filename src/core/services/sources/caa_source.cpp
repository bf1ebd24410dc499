/*
 * Reads the agency's archive list with the shared single-page algorithm, from a fixed table.
 */
#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

namespace norta::sources {

namespace {

// The archive list covers every category; the notice menu page holds no entries.
const agency::SinglePageAgency& caa() {
  // Built once, on the first call, and returned by reference. The excludes add the about, sitemap
  // and contact paths to the common list.
  static const agency::SinglePageAgency table{
      .site_id = "caa",
      .path = "/notice/archive/",
      .log_tag = "消費者庁",
      .logger_name = "caa_source",
      .rules = {.source_name = "消費者庁",
                .category = "取引規制・消費者法",
                .advice = "消費者庁の公表情報です。景品表示法・特定商取引法・消費者契約法等への影響"
                          "を確認してください。",
                .item_tags = {"li", "dd", "tr", "div"},
                .includes = {},
                .excludes = agency::common_excludes_plus({"/about_us/", "/sitemap", "/contact"})}};
  return table;
}

}  // namespace

FetchResult fetch_caa_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return agency::fetch_single_page(http, sites, caa(), max_items);
}

}  // namespace norta::sources
