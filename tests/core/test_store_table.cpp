// The store's operations as the window and a run use them, the same cases on both engines: the
// local file and the team server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "db/database.h"
#include "support/engine_store.h"
#include "support/new_article.h"

namespace norta::db {
namespace {

using norta::testing::Engine;
using norta::testing::EngineStore;

using norta::testing::article;

class StoreTable : public ::testing::TestWithParam<Engine> {
 protected:
  // Rows a run cannot store (a NULL importance or status), as another tool may leave them.
  void exec(const std::string& sql) const { engine_.exec(sql); }

  EngineStore engine_{GetParam()};
  const Store& store = engine_.store;
};

TEST_P(StoreTable, FetchArticlesFiltersAndOrder) {
  std::vector<NewArticle> batch;
  auto add = [&](std::string url, std::int64_t imp, std::string date, std::string status_type,
                 std::string source) {
    NewArticle a = article(std::move(url), "t", imp, std::move(date));
    a.source_type = std::move(status_type);
    a.source = std::move(source);
    batch.push_back(a);
  };
  add("u1", 2, "2026-05-01", "パブコメ", "金融庁");
  add("u2", 3, "2026-04-01", "省庁RSS", "金融庁");
  add("u3", 2, "", "", "法務省");
  add("u4", 1, "2026-06-01", "独自", "法務省");
  add("u5", 2, "2026-05-20", "省庁HTML", "");
  ASSERT_EQ(upsert_articles(store, batch).added, 5);
  update_article_status(store, fetch_articles(store)[0].id, "保留");

  auto urls = [](const std::vector<Article>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.url.value_or("?"));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(urls(fetch_articles(store)), (V{"u2", "u5", "u1", "u3", "u4"}));
  EXPECT_EQ(urls(fetch_articles(store, "")), urls(fetch_articles(store, "すべて")));
  EXPECT_EQ(urls(fetch_articles(store, "保留")), (V{"u2"}));
  EXPECT_EQ(urls(fetch_articles(store, "すべて", "中")), (V{"u5", "u1", "u3"}));
  for (const char* none : {"すべて", "", "最高"}) {
    EXPECT_EQ(fetch_articles(store, "すべて", none).size(), 5u) << none;
  }
  EXPECT_TRUE(fetch_articles(store, "すべて", "低", "すべて", "すべて", true).empty());
  EXPECT_EQ(urls(fetch_articles(store, "すべて", "すべて", "その他")), (V{"u3", "u4"}));
  EXPECT_EQ(urls(fetch_articles(store, "すべて", "すべて", "パブコメ")), (V{"u1"}));
  EXPECT_EQ(urls(fetch_articles(store, "すべて", "すべて", "すべて", "法務省")), (V{"u3", "u4"}));
  EXPECT_EQ(urls(fetch_articles(store, "すべて", "すべて", "すべて", "すべて", true)),
            (V{"u2", "u5", "u1", "u3"}));
  // Filters are plain data: quotes and wildcards match nothing rather than changing the query.
  EXPECT_TRUE(fetch_articles(store, "' OR '1'='1").empty());
  EXPECT_TRUE(fetch_articles(store, "すべて", "すべて", "すべて", "%").empty());
}

// The list's id query: the same filters and order as fetch_articles, or one column's shown text
// in code-point order with the numeric id as the last key, reversed as a whole.
TEST_P(StoreTable, ArticleIdsByFilterAndColumnOrder) {
  std::vector<NewArticle> batch;
  auto add = [&](std::string title, std::optional<std::int64_t> imp, std::string date,
                 std::string source) {
    NewArticle a =
        article("u" + std::to_string(batch.size() + 1), std::move(title), 2, std::move(date));
    a.importance = imp;
    a.source = std::move(source);
    a.source_type = "省庁RSS";
    batch.push_back(a);
  };
  add("ｚ", 1, "2026-05-01", "b");      // 1
  add("𠮷野家", 3, "2026-05-01", "a");  // 2
  add("Ａ社", 2, "", "c");              // 3
  add("😀", 2, "2026-05-01", "b");       // 4
  add("Ａ社", 3, "2026-05-01", "a");    // 5: same title as 3, same date as 2
  add("末", 5, "2026-04-01", "");       // 6: importance outside 1 to 3 shows ■中
  ASSERT_EQ(upsert_articles(store, batch).added, 6);
  // importance NULL is not storable through upsert; set it directly.
  exec("UPDATE articles SET importance = NULL WHERE id = 4");
  update_article_status(store, 1, "確認済み");

  using I = std::vector<std::int64_t>;
  auto ids = [&](std::string_view column = {}, bool descending = false,
                 ArticleFilters filters = {}) {
    return fetch_article_ids(store, filters, column, descending).ids;
  };
  std::vector<std::int64_t> via_fetch;
  for (const auto& a : fetch_articles(store)) via_fetch.push_back(a.id);
  EXPECT_EQ(ids(), (I{6, 2, 5, 3, 1, 4}));
  EXPECT_EQ(ids(), via_fetch);
  EXPECT_EQ(ids("no such column"), ids());
  // Titles by code point: 末 (U+672B) < Ａ (U+FF21) < ｚ (U+FF5A) < 😀 < 𠮷, though 😀 and
  // 𠮷 come before Ａ in UTF-16 units; equal titles keep the store's order (5 has the higher
  // importance), in both directions.
  EXPECT_EQ(ids("title"), (I{6, 5, 3, 1, 4, 2}));
  EXPECT_EQ(ids("title", true), (I{2, 4, 1, 5, 3, 6}));
  // Importance by rank: 高 (3), then 中 (2, NULL, 5, as they show ■中), then 低 (1); within a
  // rank the store's order (5 before 2 before NULL; equal importance by date, then id).
  EXPECT_EQ(ids("importance"), (I{2, 5, 6, 3, 4, 1}));
  EXPECT_EQ(ids("importance", true), (I{1, 6, 3, 4, 2, 5}));
  // An empty date first; a missing source counts as empty; a missing status as 未読.
  EXPECT_EQ(ids("date").front(), 3);
  EXPECT_EQ(ids("source"), (I{6, 2, 5, 1, 4, 3}));
  EXPECT_EQ(ids("status"), (I{6, 2, 5, 3, 4, 1}));
  EXPECT_EQ(ids("status", true), (I{1, 6, 2, 5, 3, 4}));

  ArticleFilters unread;
  unread.status = "未読";
  EXPECT_EQ(ids({}, false, unread), (I{6, 2, 5, 3, 4}));
  EXPECT_EQ(fetch_article_ids(store, unread).unread, 5);
  EXPECT_EQ(fetch_article_ids(store, {}).unread, 5);
  ArticleFilters source_b;
  source_b.source = "b";
  EXPECT_EQ(ids("title", true, source_b), (I{4, 1}));
  const ListTotals totals = count_list_totals(store);
  EXPECT_EQ(totals.total, 6);
  EXPECT_EQ(totals.unread, 5);
}

// The statuses sort in the order of work, not by their texts' code points (保留, 対応不要, 未読,
// 確認済み); a store written by another tool may hold none.
TEST_P(StoreTable, StatusSortsInTheOrderOfWork) {
  upsert_articles(store, {article("a"), article("b"), article("c"), article("d"), article("e")});
  update_article_status(store, 1, "対応不要");
  update_article_status(store, 2, "確認済み");
  update_article_status(store, 3, "保留");
  exec("UPDATE articles SET status = NULL WHERE id = 5");
  using I = std::vector<std::int64_t>;
  EXPECT_EQ(fetch_article_ids(store, {}, "status").ids, (I{4, 5, 3, 2, 1}));
  EXPECT_EQ(fetch_article_ids(store, {}, "status", true).ids, (I{1, 2, 3, 4, 5}));
}

TEST_P(StoreTable, ManyStatusesChangeTogether) {
  upsert_articles(store, {article("a"), article("b"), article("c")});
  const auto rows = fetch_articles(store);
  const std::vector<std::int64_t> ids = {rows[0].id, rows[2].id, 999999};
  update_articles_status(store, ids, "対応不要");
  std::map<std::int64_t, std::string> status;
  for (const auto& r : fetch_articles(store)) status[r.id] = r.status.value_or("");
  EXPECT_EQ(status[rows[0].id], "対応不要");
  EXPECT_EQ(status[rows[1].id], "未読");
  EXPECT_EQ(status[rows[2].id], "対応不要");
  update_articles_status(store, {}, "保留");  // nothing to do, nothing opened
  EXPECT_EQ(count_articles(store).unread, 1);
}

TEST_P(StoreTable, RowsByIdKeepTheAskedOrderAndSkipMissingIds) {
  ASSERT_EQ(upsert_articles(
                store, {article("u1", "一"), article("u2", "二", 3), article("u3", "三", 1, "")})
                .added,
            3);
  const std::vector<std::int64_t> asked = {3, 99, 1};
  const auto rows = fetch_list_rows(store, asked);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 3);
  EXPECT_EQ(rows[0].title, "三");
  EXPECT_EQ(rows[0].importance, 1);
  EXPECT_EQ(rows[0].published_date, "");
  EXPECT_EQ(rows[0].status, "未読");
  EXPECT_EQ(rows[1].id, 1);
  const auto whole = fetch_articles_by_id(store, asked);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[0].url, "u3");
  EXPECT_EQ(whole[1].expected_checks, EXPECTED_CHECKS_DEFAULT);
  EXPECT_EQ(fetch_article(store, 2)->title, "二");
  EXPECT_FALSE(fetch_article(store, 42).has_value());

  // More ids than one statement binds at once.
  std::vector<std::int64_t> many(40000, 2);
  many.back() = 1;
  const auto long_list = fetch_list_rows(store, many);
  ASSERT_EQ(long_list.size(), 40000u);
  EXPECT_EQ(long_list.back().id, 1);
}

TEST_P(StoreTable, UpsertCountsAddedSkippedAndErrors) {
  NewArticle padded = article("  https://example.jp/a \u3000");
  NewArticle blank = article("   ");
  NewArticle missing;
  missing.title = "URLなし";
  const auto first =
      upsert_articles(store, {padded, article("https://example.jp/a"), blank, missing,
                              article("https://example.jp/a/"), article("https://example.jp/A"),
                              article("https://EXAMPLE.jp/a"), article("https://example.jp/b")});
  // The host's letter case is no difference; the path's is.
  EXPECT_EQ(first.added, 4);
  EXPECT_EQ(first.skipped, 2);
  EXPECT_EQ(first.error, 2);

  const auto rows = fetch_articles(store);
  ASSERT_EQ(rows.size(), 4u);
  std::set<std::string> urls;
  for (const auto& r : rows) urls.insert(*r.url);
  EXPECT_TRUE(urls.count("https://example.jp/a"));
  const auto& stored = rows[0];
  EXPECT_EQ(stored.status, "未読");
  EXPECT_EQ(stored.user_memo, "");
  EXPECT_EQ(stored.expected_checks, EXPECTED_CHECKS_DEFAULT);
  EXPECT_EQ(stored.created_at, stored.fetched_at);
  EXPECT_EQ(stored.updated_at, stored.fetched_at);

  const auto empty = upsert_articles(store, {});
  EXPECT_EQ(empty.added + empty.skipped + empty.error, 0);
}

TEST_P(StoreTable, UpsertNeverChangesAStoredArticle) {
  upsert_articles(store, {article("https://example.jp/a", "元の題名")});
  const auto id = fetch_articles(store)[0].id;
  update_article_status(store, id, "確認済み");
  update_article_memo(store, id, "社内共有済み");
  const auto again = upsert_articles(store, {article("https://example.jp/a", "新しい題名", 3)});
  EXPECT_EQ(again.skipped, 1);
  const auto row = fetch_articles(store)[0];
  EXPECT_EQ(row.title, "元の題名");
  EXPECT_EQ(row.status, "確認済み");
  EXPECT_EQ(row.user_memo, "社内共有済み");
  EXPECT_EQ(row.importance, 2);
}

TEST_P(StoreTable, CountsClearAndIdsNeverReused) {
  upsert_articles(store, {article("a"), article("b"), article("c")});
  auto rows = fetch_articles(store);
  update_article_status(store, rows[0].id, "確認済み");
  update_article_memo(store, rows[1].id, "  ");
  update_article_status(store, 999999, "保留");  // no such row: nothing happens
  const auto counts = count_articles(store);
  EXPECT_EQ(counts.total, 3);
  EXPECT_EQ(counts.unread, 2);
  EXPECT_EQ(counts.memo_count, 1);

  std::int64_t max_id = 0;
  for (const auto& r : rows) max_id = std::max(max_id, r.id);
  set_app_state(store, "last_checked", "2026-05-15 09:30");
  set_app_state(store, "fetch_limit_mode", "large");
  EXPECT_EQ(clear_articles(store), 3);
  EXPECT_EQ(clear_articles(store), 0);
  EXPECT_EQ(get_app_state(store, "last_checked"), "未確認");
  EXPECT_EQ(get_app_state(store, "fetch_limit_mode"), "large");
  EXPECT_FALSE(fetch_keywords(store).empty());
  upsert_articles(store, {article("d")});
  EXPECT_GT(fetch_articles(store)[0].id, max_id);
}

TEST_P(StoreTable, DeleteAndDistinctSources) {
  NewArticle a = article("a"), b = article("b"), c = article("c"), d = article("d");
  a.source = "金融庁";
  b.source = "法務省";
  c.source = "金融庁";
  d.source = "";
  upsert_articles(store, {a, b, c, d});
  EXPECT_EQ(fetch_distinct_sources(store), (std::vector<std::string>{"法務省", "金融庁"}));
  const auto id = fetch_articles(store)[0].id;
  EXPECT_TRUE(delete_article(store, id));
  EXPECT_FALSE(delete_article(store, id));
  EXPECT_EQ(fetch_articles(store).size(), 3u);
}

// A deleted article's address is remembered: a later run counts it as already stored and never
// brings it back as unread; clearing the store starts over and forgets the addresses too.
TEST_P(StoreTable, DeletedAddressesAreNotAddedAgainUntilCleared) {
  upsert_articles(store, {article("https://a.go.jp/1"), article("https://a.go.jp/2")});
  const auto rows = fetch_articles(store);
  const auto first = std::find_if(rows.begin(), rows.end(),
                                  [](const Article& a) { return a.url == "https://a.go.jp/1"; });
  ASSERT_NE(first, rows.end());
  ASSERT_TRUE(delete_article(store, first->id));
  EXPECT_EQ(count_deleted_urls(store), 1);

  const UpsertResult again =
      upsert_articles(store, {article("https://a.go.jp/1"), article("https://a.go.jp/3")});
  EXPECT_EQ(again.added, 1);
  EXPECT_EQ(again.skipped, 1);
  EXPECT_EQ(count_articles(store).total, 2);

  EXPECT_EQ(clear_articles(store), 2);
  EXPECT_EQ(count_deleted_urls(store), 0);
  EXPECT_EQ(upsert_articles(store, {article("https://a.go.jp/1")}).added, 1);
}

std::vector<std::int64_t> found_by_search(const Store& store, const std::string& words) {
  ArticleFilters filters;
  filters.search = words;
  return fetch_article_ids(store, filters).ids;
}

// Undoing a delete puts every field back under the same id, the memo found by the search again
// and the address free for a later run; undoing a status change restores status and time stamp.
TEST_P(StoreTable, DeletedArticlesAndChangedStatusesComeBackWhole) {
  NewArticle call = article("https://a.go.jp/1", "下請法の改正案");
  call.deadline = "2026-12-25T23:59:00";
  call.importance_reason = "キーワード一致";
  call.source_type = "パブコメ";
  upsert_articles(store, {call, article("https://a.go.jp/2", "別件")});
  const auto ids = fetch_article_ids(store, {}).ids;
  ASSERT_EQ(ids.size(), 2u);
  update_article_memo(store, ids[0], "法務部へ共有済み");
  update_article_status(store, ids[0], "保留");
  const Article before = *fetch_article(store, ids[0]);

  const std::vector<Article> gone =
      delete_articles(store, std::vector<std::int64_t>{ids[0], 99999});
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_FALSE(fetch_article(store, ids[0]));
  EXPECT_TRUE(found_by_search(store, "共有済み").empty());
  EXPECT_EQ(count_deleted_urls(store), 1);

  restore_articles(store, gone);
  const Article back = *fetch_article(store, ids[0]);
  EXPECT_EQ(back.title, before.title);
  EXPECT_EQ(back.user_memo, before.user_memo);
  EXPECT_EQ(back.deadline, before.deadline);
  EXPECT_EQ(back.importance_reason, before.importance_reason);
  EXPECT_EQ(back.status, before.status);
  EXPECT_EQ(back.created_at, before.created_at);
  EXPECT_EQ(back.updated_at, before.updated_at);
  EXPECT_EQ(back.fetched_at, before.fetched_at);
  EXPECT_EQ(found_by_search(store, "共有済み"), std::vector<std::int64_t>{ids[0]});
  EXPECT_EQ(count_deleted_urls(store), 0);
  // Put back twice, the id is taken: nothing changes.
  EXPECT_THROW(restore_articles(store, gone), DatabaseError);
  EXPECT_EQ(count_articles(store).total, 2);

  const auto changed = change_articles_status(store, ids, "確認済み");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].status, "保留");
  EXPECT_EQ(changed[1].status, "未読");
  EXPECT_EQ(count_articles(store).unread, 0);
  restore_articles_status(store, changed);
  EXPECT_EQ(fetch_article(store, ids[0])->status, "保留");
  EXPECT_EQ(fetch_article(store, ids[0])->updated_at, before.updated_at);
  EXPECT_EQ(count_articles(store).unread, 1);
}

TEST_P(StoreTable, SaveKeywordsReplacesTheListWithFreshIds) {
  const auto old = fetch_keywords(store);
  std::int64_t max_id = 0;
  for (const auto& k : old) max_id = std::max(max_id, k.id);
  save_keywords(
      store,
      {{1, "下請法", "取引規制", 5}, {2, "印紙税", "税務・会計", 0}, {3, "会社法", "企業法務", 1}});
  const auto got = fetch_keywords(store);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "会社法");  // ordered by category, then text, by code point
  EXPECT_EQ(got[1].text, "下請法");
  EXPECT_EQ(got[2].text, "印紙税");
  EXPECT_EQ(got[1].enabled, 1);
  EXPECT_EQ(got[2].enabled, 0);
  for (const auto& k : got) EXPECT_GT(k.id, max_id);

  save_keywords(store, {});
  EXPECT_TRUE(fetch_keywords(store).empty());
  initialize_db(store);  // an emptied list is seeded again at the next start
  EXPECT_EQ(fetch_keywords(store).size(), old.size());
}

TEST_P(StoreTable, AppStateReadsEmptyForAnAbsentKey) {
  EXPECT_EQ(get_app_state(store, "source_enabled.fsa"), "");
  set_app_state(store, "source_enabled.fsa", "false");
  set_app_state(store, "source_enabled.fsa", "true");
  EXPECT_EQ(get_app_state(store, "source_enabled.fsa"), "true");
}

INSTANTIATE_TEST_SUITE_P(Local, StoreTable, ::testing::Values(Engine::local));
INSTANTIATE_TEST_SUITE_P(Team, StoreTable, ::testing::Values(Engine::team));

}  // namespace
}  // namespace norta::db
