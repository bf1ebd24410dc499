#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "db/records.h"
#include "db/team_pq.h"

// What the team store's own files share: the article row reader and the steps several writes
// take, each on the caller's open transaction. Not for use outside src/core/db.
namespace norta::db::team {

inline constexpr const char* ARTICLE_COLUMNS =
    "id, title, summary, source, published_date, url, category, importance, hit_keywords, "
    "hit_reason, expected_checks, status, user_memo, created_at, updated_at, source_type, "
    "external_id, fetched_at, importance_reason, deadline, status_by, status_at, memo_by, "
    "memo_at";
// The number of ARTICLE_COLUMNS: a query's own columns follow them.
inline constexpr int ARTICLE_COLUMN_COUNT = 24;

// One article from a row whose first columns are ARTICLE_COLUMNS, in that order.
Article read_article(const pg::Result& r, int row);

// Stores the article's search text afresh from its row (inserted, memo changed, put back).
void index_article(pg::Connection& conn, std::int64_t article_id);
// Keeps the article's address key for the duplicate test.
void remember_article_key(pg::Connection& conn, std::int64_t article_id, std::string_view url);
// Remembers a deleted article's address, in both spellings, so no run adds it again.
void remember_deleted_address(pg::Connection& conn, std::string_view url);

}  // namespace norta::db::team
