#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

// The search across everything stored. Each article has one row of normalised text (NFKC and
// lower case, as the keyword matcher compares) joining its title, summary, source, hit keywords
// and memo; a trigram full-text index over that text finds words of three or more characters,
// and shorter words are found by a scan of the same text. The store keeps both in step with the
// articles inside the transaction of every write; the status is not searched.
namespace norta::db {

// Words of fewer characters than this cannot use the trigram index.
inline constexpr std::size_t INDEXED_WORD_CHARS = 3;

// One thing to look for: a word or a phrase, normalised as the stored text is.
struct SearchTerm {
  std::string text;
  bool exclude = false;  // the article must not hold it
  bool operator==(const SearchTerm&) const = default;
};
// Terms of which an article must satisfy at least one.
using SearchGroup = std::vector<SearchTerm>;

// The user's search text read as groups, every one of which must hold. Words are split at white
// space of either width; a text in double quotes (either width) is one phrase, blanks included;
// OR in capitals between two terms makes them alternatives, binding tighter than the blank; a
// minus at the start of a term leaves out the articles holding it. Everything else is text: a
// quote without its partner, a minus inside a word (2026-05), a lone minus, an OR with no term
// on one side, and every other mark. Empty terms are left out.
std::vector<SearchGroup> parse_search(std::string_view query);

// The terms an article is looked for by (none that are left out), each once, in order: what the
// detail pane marks.
std::vector<std::string> search_words(std::string_view query);

// The condition "the article `id_column` satisfies every group", with the texts it binds in
// order. None for a query without terms.
struct SearchCondition {
  std::string sql;
  std::vector<std::string> binds;
};
std::optional<SearchCondition> search_condition(const std::vector<SearchGroup>& groups,
                                                std::string_view id_column = "id");

// The normalised text stored for one article.
std::string search_text(std::string_view title, std::string_view summary, std::string_view source,
                        std::string_view hit_keywords, std::string_view memo);

// What bringing the index in step at start did.
struct SearchIndexRepair {
  bool created = false;      // the tables did not exist (an older store)
  std::int64_t indexed = 0;  // articles given their text
  std::int64_t removed = 0;  // texts of articles no longer stored
  std::chrono::milliseconds took{0};
};

// Creates the index when the store lacks it, and fills in articles stored without their text
// (by an older program or another tool). Runs inside the caller's transaction.
SearchIndexRepair ensure_search_index(Connection& conn);

// The write paths, each on the caller's open transaction.
void index_article(Connection& conn, std::int64_t article_id);  // inserted or memo changed
void unindex_article(Connection& conn, std::int64_t article_id);
void clear_search_index(Connection& conn);

}  // namespace norta::db
