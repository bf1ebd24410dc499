/*
 * Reads articles and their counts from the shared PostgreSQL store, in the same order and with the
 * same filters as the local store. where_of turns an ArticleFilters into a WHERE clause, with
 * search_sql adding a subquery on article_search. fetch_article_ids pairs that clause with the
 * chosen sort and can drop articles whose hit keywords are all switched off. The list then asks
 * for rows by id through rows_in_id_order, which runs one ANY query and restores the caller's id
 * order. Each query runs on a connection lent by team.with, and values go into a pg::Params in the
 * order their placeholders appear in the SQL.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "db/search_index.h"
#include "db/store_parts.h"
#include "db/team_parts.h"
#include "db/team_store.h"
#include "text/utf8.h"

namespace norta::db::team {

namespace {

// The local store's order; NULL sorts as the smallest value there, so it goes last when
// descending here as well.
constexpr const char* STORE_ORDER =
    " ORDER BY importance DESC NULLS LAST, published_date DESC NULLS LAST, id";
// These are STORE_ORDER's keys without the ORDER BY, appended after a chosen sort column so rows
// equal on that column keep the default order; id at the end makes the order total.
constexpr const char* TIE_BREAK =
    ", importance DESC NULLS LAST, published_date DESC NULLS LAST, id";

// A word for LIKE: its own %, _ and \ are text.
std::string like_pattern(std::string_view word) {
  std::string out = "%";
  for (const char c : word) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

// The search as a condition on the article id. A word of three or more characters is found
// through the trigram index (LIKE), a shorter one and every word left out by strpos over the
// same text; both compare the stored bytes exactly, as the local store's two paths do.
std::optional<std::string> search_sql(const std::vector<SearchGroup>& groups, pg::Params& p) {
  std::string all;
  for (const SearchGroup& group : groups) {
    if (group.empty()) continue;
    std::string any;
    for (const SearchTerm& t : group) {
      any += any.empty() ? "" : " OR ";
      if (t.exclude) {
        any += "strpos(body, " + p.add(t.text) + ") = 0";
      } else if (text::cp_length(t.text) >= INDEXED_WORD_CHARS) {
        any += "body LIKE " + p.add(like_pattern(t.text));
      } else {
        any += "strpos(body, " + p.add(t.text) + ") > 0";
      }
    }
    all += all.empty() ? "" : " AND ";
    // A lone term needs no parentheses; several are wrapped so their OR stays inside the AND.
    all += group.size() == 1 ? any : "(" + any + ")";
  }
  if (all.empty()) return std::nullopt;
  return "id IN (SELECT id FROM article_search WHERE " + all + ")";
}

// Returns " WHERE a AND b ..." or an empty string when no filter is active. now_text is only read
// for open_only, and fetch_articles passes an empty one.
std::string where_of(const ArticleFilters& f, const std::string& now_text, pg::Params& p) {
  std::vector<std::string> conditions;
  if (filter_active(f.status)) conditions.push_back("status = " + p.add(f.status));
  if (filter_active(f.source_type)) {
    // The catch-all type matches NULL or none of the three listed types; NULL needs its own test
    // because NOT IN is never true for NULL.
    if (f.source_type == OTHER_SOURCE_TYPE) {
      conditions.emplace_back(
          "(source_type IS NULL OR source_type NOT IN ('パブコメ', '省庁RSS', '省庁HTML'))");
    } else {
      conditions.push_back("source_type = " + p.add(f.source_type));
    }
  }
  if (filter_active(f.source)) conditions.push_back("source = " + p.add(f.source));
  if (const auto importance = importance_of_filter(f.importance)) {
    conditions.push_back("importance = " + p.add(*importance) + "::bigint");
  }
  // Rows whose importance is NULL fail the comparison, so they are hidden too.
  if (f.hide_low) conditions.emplace_back("importance >= 2");
  // Deadlines and `now` are both Japan time written the same way: text order is time order.
  if (f.open_only) conditions.push_back("deadline > " + p.add(now_text));
  if (auto search = search_sql(parse_search(f.search), p)) conditions.push_back(*search);
  std::string sql;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  }
  return sql;
}

// The deadline column's order, as the local store's: open calls by nearest deadline, then the
// closed ones, latest first; reversed for `descending`, rows without a deadline last.
std::string deadline_order(const std::string& now, bool descending) {
  const char* up = descending ? " DESC" : "";
  const char* down = descending ? "" : " DESC";
  // NULLIF makes an empty deadline count as no deadline rather than sorting as the smallest text.
  const std::string deadline = "NULLIF(deadline, '')";
  return " ORDER BY " + deadline + " IS NULL, " + deadline + " <= " + now + up + ", CASE WHEN " +
         deadline + " > " + now + " THEN deadline END" + up + ", " + deadline + down + TIE_BREAK;
}

// The ids of the articles none of whose hit keywords is switched on (see hits_in_scope).
std::unordered_set<std::int64_t> out_of_scope_ids(pg::Connection& conn) {
  std::unordered_set<std::string> on;
  const pg::Result enabled = conn.exec("SELECT text FROM keywords WHERE enabled = 1");
  for (int i = 0; i < enabled.rows(); ++i) on.insert(enabled.text(i, 0));
  std::vector<std::string> gone;
  const pg::Result hits = conn.exec("SELECT DISTINCT COALESCE(hit_keywords, '') FROM articles");
  for (int i = 0; i < hits.rows(); ++i) {
    std::string h = hits.text(i, 0);
    if (!hits_in_scope(h, on)) gone.push_back(std::move(h));
  }
  std::unordered_set<std::int64_t> ids;
  if (gone.empty()) return ids;
  pg::Params p;
  const pg::Result r = conn.exec("SELECT id FROM articles WHERE COALESCE(hit_keywords, '') = ANY(" +
                                     p.add_texts(gone) + "::text[])",
                                 p);
  for (int i = 0; i < r.rows(); ++i) ids.insert(r.integer(i, 0));
  return ids;
}

// sql must end with a column so that " = ANY(...)" completes it, and Row needs an id member. The
// ids are deduplicated and sorted only for the query; the result follows the caller's span. For
// example, ids {7, 3, 7, 9} with no row 9 query {3, 7, 9} and return rows 7, 3, 7.
template <typename Row, typename Read>
std::vector<Row> rows_in_id_order(TeamStore& team, const std::string& sql,
                                  std::span<const std::int64_t> ids, Read read) {
  std::vector<Row> out;
  if (ids.empty()) return out;
  std::vector<std::int64_t> distinct(ids.begin(), ids.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<Row> found;
  // The connection is held only for the query; the reordering below runs after team.with returns.
  team.with([&](pg::Connection& conn) {
    pg::Params p;
    const pg::Result r = conn.exec(sql + " = ANY(" + p.add_ids(distinct) + "::bigint[])", p);
    found.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) found.push_back(read(r, i));
  });
  std::unordered_map<std::int64_t, std::size_t> at;
  at.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) at.emplace(found[i].id, i);
  out.reserve(ids.size());
  for (const std::int64_t id : ids) {
    const auto it = at.find(id);
    if (it != at.end()) out.push_back(found[it->second]);
  }
  return out;
}

}  // namespace

// The column indices assume ARTICLE_COLUMNS' order, which each query here selects first; id and
// title use the non-optional readers and every other column is read as optional.
Article read_article(const pg::Result& r, int row) {
  Article a;
  a.id = r.integer(row, 0);
  a.title = r.text(row, 1);
  a.summary = r.optional_text(row, 2);
  a.source = r.optional_text(row, 3);
  a.published_date = r.optional_text(row, 4);
  a.url = r.optional_text(row, 5);
  a.category = r.optional_text(row, 6);
  a.importance = r.optional_integer(row, 7);
  a.hit_keywords = r.optional_text(row, 8);
  a.hit_reason = r.optional_text(row, 9);
  a.expected_checks = r.optional_text(row, 10);
  a.status = r.optional_text(row, 11);
  a.user_memo = r.optional_text(row, 12);
  a.created_at = r.optional_text(row, 13);
  a.updated_at = r.optional_text(row, 14);
  a.source_type = r.optional_text(row, 15);
  a.external_id = r.optional_text(row, 16);
  a.fetched_at = r.optional_text(row, 17);
  a.importance_reason = r.optional_text(row, 18);
  a.deadline = r.optional_text(row, 19);
  a.status_by = r.optional_text(row, 20);
  a.status_at = r.optional_text(row, 21);
  a.memo_by = r.optional_text(row, 22);
  a.memo_at = r.optional_text(row, 23);
  return a;
}

// Full rows for every matching article in the default order; unlike fetch_article_ids, this
// ignores hide_out_of_scope and any sort column.
std::vector<Article> fetch_articles(TeamStore& team, const ArticleFilters& filters) {
  return team.with([&](pg::Connection& conn) {
    pg::Params p;
    const std::string where = where_of(filters, {}, p);
    const pg::Result r = conn.exec(
        std::string("SELECT ") + ARTICLE_COLUMNS + " FROM articles" + where + STORE_ORDER, p);
    std::vector<Article> rows;
    rows.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) rows.push_back(read_article(r, i));
    return rows;
  });
}

ArticleIds fetch_article_ids(TeamStore& team, const ArticleFilters& filters,
                             std::string_view sort_column, bool descending,
                             const std::string& now_text) {
  return team.with([&](pg::Connection& conn) {
    pg::Params p;
    const std::string where = where_of(filters, now_text, p);
    std::string order = STORE_ORDER;
    if (sort_column == "deadline") {
      // now_text is added to p after the WHERE values, matching where its placeholder falls in the
      // final SQL.
      order = deadline_order(p.add(now_text), descending);
    } else {
      // A column missing from COLUMN_SORT_KEYS keeps STORE_ORDER, and descending is then ignored.
      for (const ColumnSortKey& key : COLUMN_SORT_KEYS) {
        if (key.column != sort_column) continue;
        order = " ORDER BY " + std::string(key.sql) + (descending ? " DESC" : "") + TIE_BREAK;
      }
    }
    const std::unordered_set<std::int64_t> hidden =
        filters.hide_out_of_scope ? out_of_scope_ids(conn) : std::unordered_set<std::int64_t>{};
    // The second column is true for unread articles, so the unread count comes from the same scan.
    const pg::Result r = conn.exec("SELECT id, status = '未読' FROM articles" + where + order, p);
    ArticleIds out;
    out.ids.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
      const std::int64_t id = r.integer(i, 0);
      // Hidden rows are counted, but they add neither an id nor an unread count.
      if (!hidden.empty() && hidden.count(id) != 0) {
        ++out.hidden;
        continue;
      }
      out.ids.push_back(id);
      if (r.boolean(i, 1)) ++out.unread;
    }
    return out;
  });
}

// Counts the whole table and ignores every filter.
ListTotals count_list_totals(TeamStore& team) {
  return team.with([](pg::Connection& conn) {
    const pg::Result r =
        conn.exec("SELECT COUNT(*), COUNT(*) FILTER (WHERE status = '未読') FROM articles");
    return ListTotals{r.integer(0, 0), r.integer(0, 1)};
  });
}

ArticleCounts count_articles(TeamStore& team) {
  return team.with([](pg::Connection& conn) {
    const pg::Result r = conn.exec(
        "SELECT COUNT(*), COUNT(*) FILTER (WHERE status = '未読'), "
        "COUNT(*) FILTER (WHERE user_memo IS NOT NULL AND user_memo != '') FROM articles");
    // A memo counts only when it is non-empty; the column defaults to ''.
    return ArticleCounts{r.integer(0, 0), r.integer(0, 1), r.integer(0, 2)};
  });
}

std::vector<ListRow> fetch_list_rows(TeamStore& team, std::span<const std::int64_t> ids) {
  return rows_in_id_order<ListRow>(
      team,
      "SELECT id, importance, published_date, category, source, title, hit_keywords, status, "
      "deadline FROM articles WHERE id",
      ids, [](const pg::Result& r, int i) {
        return ListRow{r.integer(i, 0),       r.optional_integer(i, 1), r.optional_text(i, 2),
                       r.optional_text(i, 3), r.optional_text(i, 4),    r.text(i, 5),
                       r.optional_text(i, 6), r.optional_text(i, 7),    r.optional_text(i, 8)};
      });
}

// The subquery adds the old deadline from the newest deadline_changes row of each article, read
// just after the article columns; it is NULL when the deadline never changed.
std::vector<Article> fetch_articles_by_id(TeamStore& team, std::span<const std::int64_t> ids) {
  return rows_in_id_order<Article>(
      team,
      std::string("SELECT ") + ARTICLE_COLUMNS +
          ", (SELECT old_deadline FROM deadline_changes c WHERE c.article_id = articles.id "
          "ORDER BY c.id DESC LIMIT 1) FROM articles WHERE id",
      ids, [](const pg::Result& r, int i) {
        Article a = read_article(r, i);
        a.previous_deadline = r.optional_text(i, ARTICLE_COLUMN_COUNT);
        return a;
      });
}

std::int64_t count_deleted_urls(TeamStore& team) {
  return team.with([](pg::Connection& conn) {
    return conn.exec("SELECT COUNT(*) FROM deleted_urls").integer(0, 0);
  });
}

std::vector<std::string> fetch_distinct_sources(TeamStore& team) {
  return team.with([](pg::Connection& conn) {
    // The single test source > '' excludes both NULL and empty sources.
    const pg::Result r =
        conn.exec("SELECT DISTINCT source FROM articles WHERE source > '' ORDER BY source");
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  });
}

}  // namespace norta::db::team
