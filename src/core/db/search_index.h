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

// The user's search text as words to find: normalised as the stored text is, split at white
// space of either width, empty words left out, each word once. Every word must occur.
std::vector<std::string> search_words(std::string_view query);

// The condition "the article `id_column` holds every word", with the texts it binds in order.
// None for a query without words.
struct SearchCondition {
  std::string sql;
  std::vector<std::string> binds;
};
std::optional<SearchCondition> search_condition(const std::vector<std::string>& words,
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
