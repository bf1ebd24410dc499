#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// Decides whether a fetched item concerns the user: which switched-on keywords occur in its
// title, summary or category, compared after NFKC and full lower-casing of both sides.
namespace norta::services {

// The stored texts of the hitting keywords, each once, in the store's keyword order. The list
// is read from the store on every call, so a keyword saved during a run applies to the items
// matched after the save. `source` is accepted and deliberately not matched: a ministry's own
// feed names that ministry in every item. A store failure propagates.
std::vector<std::string> match_keywords(const db::Store& store, std::string_view title,
                                        std::string_view summary, std::string_view source,
                                        std::string_view category);

namespace detail {
// NFKC, then the full Unicode lower-case mapping; the empty text stays empty.
std::string _normalize(std::string_view text);

// The matching step on a keyword list already read (match_keywords reads it first).
std::vector<std::string> _match_against(const std::vector<db::Keyword>& keywords,
                                        std::string_view title, std::string_view summary,
                                        std::string_view category);
}  // namespace detail

}  // namespace norta::services
