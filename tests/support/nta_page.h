#pragma once
#include <string>

#include <fmt/format.h>

namespace norta::testing {

// The National Tax Agency's list page as the world serves it.
inline constexpr const char* NTA_LIST_PATH = "/information/news/index.htm";

// That page with `n` entries, one a day back from 28 May 2026 (a month counted as 28 days).
inline std::string nta_list_page(int n) {
  std::string rows;
  for (int i = 0; i < n; ++i) {
    rows += fmt::format(
        "<tr><th scope=\"row\">令和8年{}月{}日</th><td><a "
        "href=\"/information/release/kokuzeicho/2026/{:03}/index.htm\">お知らせ {}</a></td></tr>\n",
        5 - i / 28, 28 - i % 28, i + 1, i + 1);
  }
  return "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"UTF-8\"><title>新着情報 | "
         "国税庁</title></head><body><div id=\"main\"><h1>新着情報</h1><table "
         "class=\"news\"><tbody>\n" +
         rows + "</tbody></table></div></body></html>";
}

}  // namespace norta::testing
