#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// Decides whether a fetched item concerns the user: which switched-on keywords occur in its
// title, summary or category, compared after NFKC and full lower-casing of both sides.
namespace norta::services {

// How the run joins an item's hits for the store.
inline constexpr const char* HIT_SEPARATOR = "、";

// A range of code points [begin, end) of a text.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

// Where the keywords occur in a text, compared as the matcher compares (NFKC and lower case)
// and mapped back to the text's own code points: the keyword NDA covers "ＮＤＡ" in the text,
// and a half-width "ｶﾞ" (two code points, one normalised character) is covered whole. Every
// occurrence of every keyword, sorted, with overlapping or touching ranges merged.
std::vector<TextSpan> hit_spans(std::string_view text, const std::vector<std::string>& keywords);

// The stored hit keywords of an article, split at the run's separator; empty parts are left out.
std::vector<std::string> split_hit_keywords(std::string_view stored);

// The stored texts of the hitting keywords, each once, in the store's keyword order. The list
// is read from the store on every call, so a keyword saved during a run applies to the items
// matched after the save. `source` is accepted and deliberately not matched: a ministry's own
// feed names that ministry in every item. A store failure propagates.
std::vector<std::string> match_keywords(const db::Store& store, std::string_view title,
                                        std::string_view summary, std::string_view source,
                                        std::string_view category);

namespace detail {
// NFKC, then the full Unicode lower-case mapping; the empty text stays empty.
std::string normalize(std::string_view text);

// The matching step on a keyword list already read (match_keywords reads it first).
std::vector<std::string> match_against(const std::vector<db::Keyword>& keywords,
                                       std::string_view title, std::string_view summary,
                                       std::string_view category);
}  // namespace detail

}  // namespace norta::services
