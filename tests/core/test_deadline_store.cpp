#include <gtest/gtest.h>

#include <map>

#include "db/database.h"
#include "support/engine_store.h"
#include "support/temp_dir.h"
#include "text/japan_time.h"

namespace norta::db {
namespace {

using norta::testing::Engine;
using norta::testing::EngineStore;
using norta::testing::TempDir;
using Ids = std::vector<std::int64_t>;

std::chrono::system_clock::time_point jst(const char* iso) {
  return text::parse_japan_iso(iso).value();
}

NewArticle call(std::string url, std::optional<std::string> deadline, std::int64_t importance = 2) {
  NewArticle a;
  a.url = std::move(url);
  a.title = "意見募集";
  a.importance = importance;
  a.published_date = "2026-12-01";
  a.source_type = "パブコメ";
  a.deadline = std::move(deadline);
  return a;
}

// A store from before deadlines were kept: every other column, rows already in it. The next
// start adds the column; old rows read none, new rows store theirs.
TEST(DeadlineColumn, OlderStoreGainsTheColumnAndKeepsItsRows) {
  TempDir dir;
  const Store store{dir.path(), std::nullopt};
  initialize_db(store);
  {
    auto conn = get_connection(store);
    conn.exec(
        "DROP INDEX idx_articles_deadline;"
        "ALTER TABLE articles DROP COLUMN deadline;"
        "INSERT INTO articles (title, url, status, user_memo, source_type) "
        "VALUES ('前からの案件', 'https://example.jp/old', '保留', 'メモ', 'パブコメ');");
  }
  // The column comes before the index that reads it.
  initialize_db(store);
  initialize_db(store);  // the guard: a second start adds nothing
  std::vector<std::string> columns;
  {
    auto conn = get_connection(store);
    auto s = conn.prepare("PRAGMA table_info(articles)");
    while (s.step()) columns.push_back(s.get_text("name"));
  }
  EXPECT_EQ(std::count(columns.begin(), columns.end(), "deadline"), 1);
  EXPECT_EQ(columns.back(), "deadline");

  EXPECT_EQ(upsert_articles(store, {call("https://example.jp/new", "2026-12-25T23:59:00")}).added,
            1);
  std::map<std::string, Article> by_url;
  for (auto& a : fetch_articles(store)) by_url[*a.url] = a;
  EXPECT_EQ(by_url.at("https://example.jp/old").deadline, std::nullopt);
  EXPECT_EQ(by_url.at("https://example.jp/old").status, "保留");
  EXPECT_EQ(by_url.at("https://example.jp/old").user_memo, "メモ");
  EXPECT_EQ(by_url.at("https://example.jp/new").deadline, "2026-12-25T23:59:00");
  const auto row = fetch_list_rows(store, Ids{by_url.at("https://example.jp/new").id});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].deadline, "2026-12-25T23:59:00");
}

// The deadline column's order and the open calls filter, on both engines.
class DeadlineStoreTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ASSERT_EQ(upsert_articles(store,
                              {
                                  call("u1", "2026-12-25T23:59:00"),     // open, far
                                  call("u2", std::nullopt, 3),           // none
                                  call("u3", "2026-12-17T17:00:00"),     // open, nearest
                                  call("u4", "2026-12-10T23:59:00"),     // closed, earlier
                                  call("u5", "2026-12-16T12:00:00", 1),  // closed at noon
                                  call("u6", "2026-12-20T00:00:00"),     // open
                                  call("u7", std::nullopt),              // none
                              })
                  .added,
              7);
    engine_.exec("UPDATE articles SET deadline = '' WHERE id = 7");
  }
  Ids ids(std::string_view column, bool descending, ArticleFilters filters = {}) {
    return fetch_article_ids(store, filters, column, descending, now).ids;
  }
  EngineStore engine_{GetParam()};
  const Store& store = engine_.store;
  std::chrono::system_clock::time_point now = jst("2026-12-16T12:00:00");
};
INSTANTIATE_TEST_SUITE_P(Local, DeadlineStoreTest, ::testing::Values(Engine::local));
INSTANTIATE_TEST_SUITE_P(Team, DeadlineStoreTest, ::testing::Values(Engine::team));

TEST_P(DeadlineStoreTest, SortPutsTheNearestOpenCallFirstThenClosedThenNone) {
  EXPECT_EQ(ids("deadline", false), (Ids{3, 6, 1, 5, 4, 2, 7}));
  // The second click reverses the open and closed rows; rows without a deadline stay last, and
  // equal deadlines (here none) keep the default order, the important one first.
  EXPECT_EQ(ids("deadline", true), (Ids{4, 5, 1, 6, 3, 2, 7}));
  // A minute earlier the noon call is still open, and the nearest.
  now = jst("2026-12-16T11:59:59");
  EXPECT_EQ(ids("deadline", false), (Ids{5, 3, 6, 1, 4, 2, 7}));
}

TEST_P(DeadlineStoreTest, OpenCallsFilterJoinsTheOtherFilters) {
  ArticleFilters open;
  open.open_only = true;
  EXPECT_EQ(ids({}, false, open), (Ids{1, 3, 6}));  // the store's order
  EXPECT_EQ(ids("deadline", true, open), (Ids{1, 6, 3}));
  EXPECT_EQ(fetch_article_ids(store, open, {}, false, now).unread, 3);
  open.hide_low = true;
  now = jst("2026-12-16T11:00:00");
  EXPECT_EQ(ids({}, false, open), (Ids{1, 3, 6}));  // u5 is open but low
  open.hide_low = false;
  EXPECT_EQ(ids({}, false, open), (Ids{1, 3, 6, 5}));
  open.status = "確認済み";
  update_article_status(store, 6, "確認済み");
  EXPECT_EQ(ids("deadline", false, open), (Ids{6}));
  // Without a time given, the filter judges at the current time.
  open.status = "すべて";
  engine_.exec(
      "UPDATE articles SET deadline = '2001-01-01T00:00:00' WHERE id != 1;"
      "UPDATE articles SET deadline = '2999-01-01T00:00:00' WHERE id = 1;");
  EXPECT_EQ(fetch_article_ids(store, open).ids, (Ids{1}));
}

}  // namespace
}  // namespace norta::db
