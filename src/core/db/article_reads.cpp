#include "db/database.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "db/search_index.h"
#include "db/store_parts.h"
#include "db/team_store.h"

namespace norta::db {

namespace {

constexpr const char* STORE_ORDER = " ORDER BY importance DESC, published_date DESC, id";
// Rows equal in a sorted column keep the store's order among themselves, in both directions.
constexpr const char* TIE_BREAK = ", importance DESC, published_date DESC, id";

// The WHERE clause of the filters and the texts it binds, in order.
struct FilterClause {
  std::string sql;
  std::vector<std::string> texts;
  std::optional<std::int64_t> importance;
  std::optional<std::string> now;         // Japan time, for the open calls filter
  std::vector<std::string> search_texts;  // bound after the others

  explicit FilterClause(const ArticleFilters& f, std::string now_text = {}) {
    std::vector<std::string> conditions;
    if (filter_active(f.status)) {
      conditions.emplace_back("status = ?");
      texts.push_back(f.status);
    }
    if (filter_active(f.source_type)) {
      if (f.source_type == OTHER_SOURCE_TYPE) {
        conditions.emplace_back(
            "(source_type IS NULL OR source_type NOT IN ('パブコメ', '省庁RSS', '省庁HTML'))");
      } else {
        conditions.emplace_back("source_type = ?");
        texts.push_back(f.source_type);
      }
    }
    if (filter_active(f.source)) {
      conditions.emplace_back("source = ?");
      texts.push_back(f.source);
    }
    importance = importance_of_filter(f.importance);
    if (importance) conditions.emplace_back("importance = ?");
    if (f.hide_low) conditions.emplace_back("importance >= 2");
    if (f.open_only) {
      // Deadlines and `now` are both Japan time written the same way, so text order is time
      // order. Open calls are few (the portal lists some tens): the hint makes the engine find
      // them through the deadline index rather than walk the whole list in its order.
      conditions.emplace_back("unlikely(deadline > ?)");
      now = std::move(now_text);
    }
    if (auto search = search_condition(parse_search(f.search))) {
      conditions.push_back(std::move(search->sql));
      search_texts = std::move(search->binds);
    }
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    }
  }

  // Binds the clause's values; returns the index of the next parameter.
  int bind(Statement& s) const {
    int index = 1;
    for (const auto& t : texts) s.bind(index++, std::string_view(t));
    if (importance) s.bind(index++, *importance);
    if (now) s.bind(index++, std::string_view(*now));
    for (const auto& t : search_texts) s.bind(index++, std::string_view(t));
    return index;
  }

  int next_index() const {
    return 1 + static_cast<int>(texts.size()) + (importance ? 1 : 0) + (now ? 1 : 0) +
           static_cast<int>(search_texts.size());
  }
};

// The shown text of a list column as an SQL expression.
std::optional<std::string> column_sort_key(std::string_view column) {
  for (const ColumnSortKey& key : COLUMN_SORT_KEYS) {
    if (key.column == column) return std::string(key.sql);
  }
  return std::nullopt;
}

// The deadline column's order, its current time bound as parameter `now_index`: open calls by
// nearest deadline, then closed ones, latest first; reversed for `descending`, except that rows
// without a deadline stay last. Equal deadlines keep the default order.
std::string deadline_order(int now_index, bool descending) {
  std::string now = "?";
  now += std::to_string(now_index);
  const char* up = descending ? " DESC" : "";
  const char* down = descending ? "" : " DESC";
  // An empty deadline is no deadline: such rows differ in nothing but the default order.
  const std::string deadline = "NULLIF(deadline, '')";
  return " ORDER BY " + deadline + " IS NULL, " + deadline + " <= " + now + up + ", CASE WHEN " +
         deadline + " > " + now + " THEN deadline END" + up + ", " + deadline + down + TIE_BREAK;
}

// Reads the rows of `sql` (ending in an IN list of the ids) and returns them in the order of
// `ids`, leaving out ids that no row had.
template <typename Row, typename Read>
std::vector<Row> rows_in_id_order(const Store& store, const std::string& sql,
                                  std::span<const std::int64_t> ids, Read read) {
  std::vector<Row> out;
  if (ids.empty()) return out;
  // The engine binds at most 32,766 values in one statement; callers page far below that.
  constexpr std::size_t CHUNK = 1000;
  Connection conn(get_db_path(store));
  std::vector<Row> found;
  found.reserve(ids.size());
  for (std::size_t from = 0; from < ids.size(); from += CHUNK) {
    const auto chunk = ids.subspan(from, std::min(CHUNK, ids.size() - from));
    auto s = conn.prepare(sql + in_list(chunk.size()));
    for (std::size_t i = 0; i < chunk.size(); ++i) s.bind(static_cast<int>(i + 1), chunk[i]);
    read(s, found);
  }
  std::unordered_map<std::int64_t, std::size_t> at;
  at.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) at.emplace(found[i].id, i);
  out.reserve(found.size());
  for (const std::int64_t id : ids) {
    const auto it = at.find(id);
    if (it != at.end()) out.push_back(std::move(found[it->second]));
  }
  return out;
}

// The ids of the articles out of scope (see hits_in_scope). The distinct hit keyword texts are
// few next to the articles: they are judged once each, found in the sort index of the keyword
// column, and only the rows of the texts out of scope are looked up, through the same index.
std::unordered_set<std::int64_t> out_of_scope_ids(Connection& conn) {
  std::unordered_set<std::string> on;
  {
    auto s = conn.prepare("SELECT text FROM keywords WHERE enabled = 1");
    while (s.step()) on.insert(s.text_at(0));
  }
  std::vector<std::string> gone;
  {
    // One index seek per distinct text, from each to the next, instead of a walk over every
    // article's entry.
    auto next = conn.prepare(
        "SELECT COALESCE(hit_keywords, '') FROM articles WHERE COALESCE(hit_keywords, '') > ? "
        "ORDER BY COALESCE(hit_keywords, '') LIMIT 1");
    auto first = conn.prepare(
        "SELECT COALESCE(hit_keywords, '') FROM articles ORDER BY COALESCE(hit_keywords, '') "
        "LIMIT 1");
    std::optional<std::string> hits;
    if (first.step()) hits = first.text_at(0);
    while (hits) {
      if (!hits_in_scope(*hits, on)) gone.push_back(*hits);
      next.reset();
      next.bind(1, std::string_view(*hits));
      hits = next.step() ? std::optional<std::string>(next.text_at(0)) : std::nullopt;
    }
  }
  std::unordered_set<std::int64_t> ids;
  constexpr std::size_t CHUNK = 500;
  for (std::size_t from = 0; from < gone.size(); from += CHUNK) {
    const std::size_t n = std::min(CHUNK, gone.size() - from);
    auto s = conn.prepare("SELECT id FROM articles WHERE COALESCE(hit_keywords, '')" + in_list(n));
    for (std::size_t i = 0; i < n; ++i) {
      s.bind(static_cast<int>(i + 1), std::string_view(gone[from + i]));
    }
    while (s.step()) ids.insert(s.int_at(0));
  }
  return ids;
}

}  // namespace

std::vector<Article> fetch_articles(const Store& store, std::string_view status_filter,
                                    std::string_view importance_filter,
                                    std::string_view source_type_filter,
                                    std::string_view source_filter, bool hide_low) {
  if (store.team) {
    return team::fetch_articles(*store.team, ArticleFilters{std::string(status_filter),
                                                            std::string(importance_filter),
                                                            std::string(source_type_filter),
                                                            std::string(source_filter),
                                                            hide_low,
                                                            {}});
  }
  const FilterClause where(ArticleFilters{std::string(status_filter),
                                          std::string(importance_filter),
                                          std::string(source_type_filter),
                                          std::string(source_filter),
                                          hide_low,
                                          {}});
  Connection conn(get_db_path(store));
  auto s = conn.prepare("SELECT * FROM articles" + where.sql + STORE_ORDER);
  where.bind(s);
  std::vector<Article> rows;
  const ArticleColumns columns(s);
  while (s.step()) rows.push_back(columns.read(s));
  return rows;
}

ArticleIds fetch_article_ids(const Store& store, const ArticleFilters& filters,
                             std::string_view sort_column, bool descending,
                             std::optional<std::chrono::system_clock::time_point> now) {
  const std::string now_text = text::japan_iso(now.value_or(std::chrono::system_clock::now()));
  if (store.team) {
    return team::fetch_article_ids(*store.team, filters, sort_column, descending, now_text);
  }
  const FilterClause where(filters, now_text);
  std::string order = STORE_ORDER;
  const bool by_deadline = sort_column == "deadline";
  if (by_deadline) {
    order = deadline_order(where.next_index(), descending);
  } else if (const auto key = column_sort_key(sort_column)) {
    const char* direction = descending ? " DESC" : "";
    order = " ORDER BY " + *key + direction + TIE_BREAK;
  }
  Connection conn(get_db_path(store));
  auto s = conn.prepare("SELECT id, status = '未読' AS unread FROM articles" + where.sql + order);
  const int next = where.bind(s);
  if (by_deadline) s.bind(next, std::string_view(now_text));
  const std::unordered_set<std::int64_t> hidden =
      filters.hide_out_of_scope ? out_of_scope_ids(conn) : std::unordered_set<std::int64_t>{};
  ArticleIds out;
  out.ids.reserve(static_cast<std::size_t>(count_rows(conn, "articles")));
  while (s.step()) {
    const std::int64_t id = s.int_at(0);
    if (!hidden.empty() && hidden.count(id) != 0) {
      ++out.hidden;
      continue;
    }
    out.ids.push_back(id);
    if (!s.is_null_at(1) && s.int_at(1) != 0) ++out.unread;
  }
  return out;
}

ListTotals count_list_totals(const Store& store) {
  if (store.team) return team::count_list_totals(*store.team);
  Connection conn(get_db_path(store));
  auto s = conn.prepare(
      "SELECT (SELECT COUNT(*) FROM articles) AS total, "
      "(SELECT COUNT(*) FROM articles WHERE status = '未読') AS unread");
  s.step();
  return ListTotals{s.int_at(0), s.int_at(1)};
}

std::vector<ListRow> fetch_list_rows(const Store& store, std::span<const std::int64_t> ids) {
  if (store.team) return team::fetch_list_rows(*store.team, ids);
  return rows_in_id_order<ListRow>(
      store,
      "SELECT id, importance, published_date, category, source, title, hit_keywords, status, "
      "deadline FROM articles WHERE id",
      ids, [](Statement& s, std::vector<ListRow>& rows) {
        while (s.step()) {
          rows.push_back(ListRow{s.int_at(0), s.optional_int_at(1), s.optional_text_at(2),
                                 s.optional_text_at(3), s.optional_text_at(4), s.text_at(5),
                                 s.optional_text_at(6), s.optional_text_at(7),
                                 s.optional_text_at(8)});
        }
      });
}

std::vector<Article> fetch_articles_by_id(const Store& store, std::span<const std::int64_t> ids) {
  if (store.team) return team::fetch_articles_by_id(*store.team, ids);
  return rows_in_id_order<Article>(store,
                                   "SELECT *, (SELECT old_deadline FROM deadline_changes c "
                                   "WHERE c.article_id = articles.id ORDER BY c.id DESC LIMIT 1) "
                                   "AS previous_deadline FROM articles WHERE id",
                                   ids, [](Statement& s, std::vector<Article>& rows) {
                                     const ArticleColumns columns(s);
                                     while (s.step()) rows.push_back(columns.read(s));
                                   });
}

std::optional<Article> fetch_article(const Store& store, std::int64_t article_id) {
  auto rows = fetch_articles_by_id(store, std::span<const std::int64_t>(&article_id, 1));
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

ArticleCounts count_articles(const Store& store) {
  if (store.team) return team::count_articles(*store.team);
  Connection conn(get_db_path(store));
  auto s = conn.prepare(
      "SELECT COUNT(*) AS total, "
      "COALESCE(SUM(CASE WHEN status = '未読' THEN 1 ELSE 0 END), 0) AS unread, "
      "COALESCE(SUM(CASE WHEN user_memo IS NOT NULL AND user_memo != '' THEN 1 ELSE 0 END), 0) "
      "AS memo_count FROM articles");
  s.step();
  return ArticleCounts{s.get_int("total"), s.get_int("unread"), s.get_int("memo_count")};
}

std::int64_t count_deleted_urls(const Store& store) {
  if (store.team) return team::count_deleted_urls(*store.team);
  Connection conn(get_db_path(store));
  return count_rows(conn, "deleted_urls");
}

std::vector<std::string> fetch_distinct_sources(const Store& store) {
  if (store.team) return team::fetch_distinct_sources(*store.team);
  Connection conn(get_db_path(store));
  // A handful of publishers among many rows: the next one after each found is looked up in the
  // source index, instead of reading every entry of it.
  auto s = conn.prepare(
      "WITH RECURSIVE found(source) AS ("
      " SELECT MIN(source) FROM articles WHERE source > ''"
      " UNION ALL"
      " SELECT (SELECT MIN(source) FROM articles WHERE source > found.source) FROM found"
      " WHERE found.source IS NOT NULL) "
      "SELECT source FROM found WHERE source IS NOT NULL");
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.get_text("source"));
  return out;
}

}  // namespace norta::db
