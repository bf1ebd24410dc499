#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "db/database.h"
#include "db/sqlite.h"
#include "text/japan_time.h"
#include "text/time.h"
#include "text/utf8.h"
#include "text/web_address.h"

// What the store's own files share: the transaction guard, the article row reader and the small
// steps several of them take. Not for use outside src/core/db.
namespace norta::db {

// A batch whose transaction is gone (a full disk, a lost server): the rows counted as added went
// with it, and the `remaining` records from the failed one on were never written. What was
// found already stored stays counted as such.
inline void count_batch_lost(UpsertResult& result, int remaining) {
  const int lost = result.added + remaining;
  result.added = 0;
  result.deadline_changed = 0;
  result.error += lost;
  result.store_failed += lost;
}

// Each list column's sort key as an SQL expression, by the column's id, with the name of the
// index that serves it. Most columns sort by their shown text; 重要度 sorts by rank (高, 中, 低)
// and ステータス by the order of work (未読, 保留, 確認済み, 対応不要), which their texts' code
// points do not give. An index is named after its expression's version: a changed expression
// needs a new index, and the old one is dropped at start.
struct ColumnSortKey {
  std::string_view column;
  std::string_view sql;
  std::string_view index;
};
inline constexpr std::array<ColumnSortKey, 7> COLUMN_SORT_KEYS = {{
    {"importance", "CASE WHEN importance = 3 THEN 0 WHEN importance = 1 THEN 2 ELSE 1 END",
     "idx_articles_rank_importance"},
    {"date", "COALESCE(published_date, '')", "idx_articles_by_date"},
    {"category", "COALESCE(category, '')", "idx_articles_by_category"},
    {"source", "COALESCE(source, '')", "idx_articles_by_source"},
    {"title", "title", "idx_articles_by_title"},
    {"keywords", "COALESCE(hit_keywords, '')", "idx_articles_by_keywords"},
    {"status",
     "CASE COALESCE(status, '未読') WHEN '未読' THEN 0 WHEN '保留' THEN 1 WHEN '確認済み' THEN 2 "
     "WHEN '対応不要' THEN 3 ELSE 4 END",
     "idx_articles_rank_status"},
}};

// Commits on request; the connection's destructor rolls back anything left open.
class Transaction final {
 public:
  Transaction(Connection& conn, bool immediate) : conn_(conn) {
    conn_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  void commit() { conn_.exec("COMMIT"); }

 private:
  Connection& conn_;
};

// Column positions of an article row, resolved by name once per statement.
struct ArticleColumns {
  int id, title, summary, source, published_date, url, category, importance, hit_keywords,
      hit_reason, expected_checks, status, user_memo, created_at, updated_at, source_type,
      external_id, fetched_at, importance_reason, deadline, previous_deadline;

  explicit ArticleColumns(const Statement& s)
      : id(s.index_of("id")),
        title(s.index_of("title")),
        summary(s.index_of("summary")),
        source(s.index_of("source")),
        published_date(s.index_of("published_date")),
        url(s.index_of("url")),
        category(s.index_of("category")),
        importance(s.index_of("importance")),
        hit_keywords(s.index_of("hit_keywords")),
        hit_reason(s.index_of("hit_reason")),
        expected_checks(s.index_of("expected_checks")),
        status(s.index_of("status")),
        user_memo(s.index_of("user_memo")),
        created_at(s.index_of("created_at")),
        updated_at(s.index_of("updated_at")),
        source_type(s.index_of("source_type")),
        external_id(s.index_of("external_id")),
        fetched_at(s.index_of("fetched_at")),
        importance_reason(s.index_of("importance_reason")),
        deadline(s.index_of("deadline")),
        previous_deadline(optional_index(s, "previous_deadline")) {}

  // Only the reads by id join the deadline changes.
  static int optional_index(const Statement& s, std::string_view column) {
    try {
      return s.index_of(column);
    } catch (const DatabaseError&) {
      return -1;
    }
  }

  Article read(const Statement& s) const {
    Article a;
    a.id = s.int_at(id);
    a.title = s.text_at(title);
    a.summary = s.optional_text_at(summary);
    a.source = s.optional_text_at(source);
    a.published_date = s.optional_text_at(published_date);
    a.url = s.optional_text_at(url);
    a.category = s.optional_text_at(category);
    a.importance = s.optional_int_at(importance);
    a.hit_keywords = s.optional_text_at(hit_keywords);
    a.hit_reason = s.optional_text_at(hit_reason);
    a.expected_checks = s.optional_text_at(expected_checks);
    a.status = s.optional_text_at(status);
    a.user_memo = s.optional_text_at(user_memo);
    a.created_at = s.optional_text_at(created_at);
    a.updated_at = s.optional_text_at(updated_at);
    a.source_type = s.optional_text_at(source_type);
    a.external_id = s.optional_text_at(external_id);
    a.fetched_at = s.optional_text_at(fetched_at);
    a.importance_reason = s.optional_text_at(importance_reason);
    a.deadline = s.optional_text_at(deadline);
    if (previous_deadline >= 0) a.previous_deadline = s.optional_text_at(previous_deadline);
    return a;
  }
};

inline std::string now_iso() {
  return text::local_iso_timestamp(std::chrono::system_clock::now());
}

inline std::int64_t count_rows(Connection& conn, const char* table) {
  auto s = conn.prepare(std::string("SELECT COUNT(*) AS n FROM ") + table);
  s.step();
  return s.get_int("n");
}

inline std::int64_t count_of(Connection& conn, const char* sql) {
  auto s = conn.prepare(sql);
  s.step();
  return s.int_at(0);
}

inline std::string url_key(std::string_view url) {
  return text::web_address_key(text::trim(url));
}

inline void remember_article_key(Connection& conn, std::int64_t article_id, std::string_view url) {
  auto s =
      conn.prepare("INSERT OR REPLACE INTO article_url_keys (article_id, url_key) VALUES (?, ?)");
  s.bind(1, article_id).bind(2, url_key(url));
  s.run();
}

// "IN (?, ?, ...)" for `n` values.
inline std::string in_list(std::size_t n) {
  std::string sql = " IN (";
  for (std::size_t i = 0; i < n; ++i) sql += i == 0 ? "?" : ", ?";
  return sql + ")";
}

inline void bump_keyword_generation(Connection& conn) {
  conn.exec(
      "INSERT INTO keyword_generation (id, generation) VALUES (1, 1) "
      "ON CONFLICT (id) DO UPDATE SET generation = generation + 1");
}

// The filter bar's choices as the store reads them.
inline constexpr std::string_view OTHER_SOURCE_TYPE = "その他";

inline bool filter_active(std::string_view f) {
  return !f.empty() && f != FILTER_ALL;
}

inline std::optional<std::int64_t> importance_of_filter(std::string_view f) {
  if (f == "高") return 3;
  if (f == "中") return 2;
  if (f == "低") return 1;
  return std::nullopt;
}

// Whether an article with these stored hit keywords still concerns the user: one of them (the
// list split at the run's separator, compared exactly) is a keyword switched on. An article
// without hit keywords was not kept for one, and no keyword change takes it out.
inline bool hits_in_scope(std::string_view stored, const std::unordered_set<std::string>& on) {
  constexpr std::string_view SEPARATOR = "、";
  bool any = false;
  while (true) {
    const std::size_t at = stored.find(SEPARATOR);
    const std::string_view part = stored.substr(0, at);
    if (!part.empty()) {
      if (on.count(std::string(part)) != 0) return true;
      any = true;
    }
    if (at == std::string_view::npos) break;
    stored.remove_prefix(at + SEPARATOR.size());
  }
  return !any;
}

// The seed's keywords into an empty table, and the development rows (seed.cpp).
void load_initial_keywords(Connection& conn, const Store& store);
void insert_dummy_articles(Connection& conn);

}  // namespace norta::db
