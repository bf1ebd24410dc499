#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "db/records.h"

namespace norta::testing {

// An article as a run hands it to the store, with what the store's cases vary.
inline db::NewArticle article(std::string url, std::string title = "題名",
                              std::int64_t importance = 2, std::string date = "2026-05-01") {
  db::NewArticle a;
  a.url = std::move(url);
  a.title = std::move(title);
  a.importance = importance;
  a.published_date = std::move(date);
  return a;
}

}  // namespace norta::testing
