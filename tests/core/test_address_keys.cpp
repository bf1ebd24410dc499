/*
 * Checks how articles are matched by an address key rather than by the stored address. Spellings
 * that differ only in scheme, host letter case or default port count as one item. A deleted
 * address stays blocked in every spelling until it is cleared or restored, a start back-fills keys
 * for rows written without them, and a repeated address can only move its deadline. Most tests run
 * once per engine through the AddressKeyTable parameter, each on a fresh fixture. AddressKeyTest
 * writes raw SQL into a local store and then calls initialize_db again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/engine_store.h"
#include "support/temp_dir.h"

namespace norta::db {
namespace {

using norta::testing::Engine;
using norta::testing::EngineStore;
using norta::testing::TempDir;

// Only url and deadline vary; title, summary and source type are fixed, so an add or a skip in
// these tests comes from the address alone.
NewArticle item(std::string url, std::optional<std::string> deadline = std::nullopt) {
  NewArticle a;
  a.url = std::move(url);
  a.title = "案件";
  a.summary = "所管：国税庁";
  a.source_type = "パブコメ";
  a.deadline = std::move(deadline);
  return a;
}

// Opens its own connection, steps once and reads column 0 of the first row, so sql must be a query
// whose first row holds the wanted number.
std::int64_t count(const Store& store, const std::string& sql) {
  auto conn = get_connection(store);
  auto s = conn.prepare(sql);
  s.step();
  return s.int_at(0);
}

// Local-store fixture for the back-fill test. dir is declared before store, so the temporary
// directory exists when store is built from its path.
class AddressKeyTest : public ::testing::Test {
 protected:
  // Creates the schema first, so the test can then write rows with raw SQL.
  void SetUp() override { initialize_db(store); }
  TempDir dir;
  Store store{dir.path(), std::nullopt};
};

// The duplicate rule and the deleted-address memory on both engines.
class AddressKeyTable : public ::testing::TestWithParam<Engine> {
 protected:
  // Built from the test's Engine parameter. It is declared before store, which binds to its member
  // and so needs it constructed first.
  EngineStore engine_{GetParam()};
  const Store& store = engine_.store;
};
// Each TEST_P below runs once on the local engine and once on the team engine.
INSTANTIATE_TEST_SUITE_P(Local, AddressKeyTable, ::testing::Values(Engine::local));
INSTANTIATE_TEST_SUITE_P(Team, AddressKeyTable, ::testing::Values(Engine::team));

// Overload for the parameterised tests: the query goes to whichever engine the case runs on, not
// to a local connection.
std::int64_t count(const EngineStore& engine, const std::string& sql) {
  return engine.number(sql);
}

TEST_P(AddressKeyTable, DuplicateTestComparesTheAddressKey) {
  const std::string stored = "https://www.nta.go.jp/info/a.htm#n1";
  ASSERT_EQ(upsert_articles(store, {item(stored)}).added, 1);
  struct Case {
    const char* url;
    bool added;
  };
  // Each spelling is checked against the one stored address. Scheme http or https, ports 80 and
  // 443 and host letter case fold into the same key, while the fragment, path case, a trailing
  // slash and a non-default port keep keys apart.
  const Case cases[] = {
      {"http://www.nta.go.jp/info/a.htm#n1", false},
      {"HTTPS://WWW.NTA.GO.JP:443/info/a.htm#n1", false},
      {"http://www.nta.go.jp:80/info/a.htm#n1", false},
      // The fragment, the path's letter case and a trailing "/" name other items.
      {"https://www.nta.go.jp/info/a.htm#n2", true},
      {"https://www.nta.go.jp/info/A.htm#n1", true},
      {"https://www.nta.go.jp/info/a.htm#n1/", true},
      {"https://www.nta.go.jp:8443/info/a.htm#n1", true},
  };
  // The added and skipped counters are expected to mirror each other for every single-item upsert.
  for (const Case& c : cases) {
    const UpsertResult r = upsert_articles(store, {item(c.url)});
    EXPECT_EQ(r.added, c.added ? 1 : 0) << c.url;
    EXPECT_EQ(r.skipped, c.added ? 0 : 1) << c.url;
  }
  // The address is stored as published.
  std::vector<std::string> urls;
  // Dereferencing url holds because every row here came through item with an address.
  for (const Article& a : fetch_articles(store)) urls.push_back(*a.url);
  EXPECT_NE(std::find(urls.begin(), urls.end(), stored), urls.end());
  EXPECT_NE(std::find(urls.begin(), urls.end(), "https://www.nta.go.jp/info/A.htm#n1"), urls.end());
  // The stored address plus the four spellings added above give five rows.
  EXPECT_EQ(count_articles(store).total, 5);
}

TEST_P(AddressKeyTable, DeletedAddressStaysDeletedInEverySpelling) {
  ASSERT_EQ(upsert_articles(store, {item("https://www.caa.go.jp/notice/1")}).added, 1);
  // Deleting the only row is what puts its address on the deleted list.
  ASSERT_TRUE(delete_article(store, fetch_articles(store).front().id));
  for (const char* url : {"https://www.caa.go.jp/notice/1", "http://WWW.CAA.GO.JP/notice/1",
                          "https://www.caa.go.jp:443/notice/1"}) {
    const UpsertResult r = upsert_articles(store, {item(url)});
    EXPECT_EQ(r.added, 0) << url;
    EXPECT_EQ(r.skipped, 1) << url;
  }
  EXPECT_EQ(count_articles(store).total, 0);
  // clear_articles also forgets deleted addresses, so the http spelling is added afresh.
  clear_articles(store);
  EXPECT_EQ(upsert_articles(store, {item("http://www.caa.go.jp/notice/1")}).added, 1);
}

// The window deletes through delete_articles, which keeps what an undo needs: the address is
// remembered in every spelling at once, and an undo gives it back in every spelling, the
// article again found by its key.
TEST_P(AddressKeyTable, ADeleteAndItsUndoCoverEverySpelling) {
  ASSERT_EQ(upsert_articles(store, {item("https://www.caa.go.jp/notice/2")}).added, 1);
  const std::int64_t id = fetch_articles(store).front().id;
  // delete_articles returns the removed rows, which restore_articles takes back below.
  const std::vector<Article> gone = delete_articles(store, std::vector<std::int64_t>{id});
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(upsert_articles(store, {item("http://WWW.CAA.GO.JP/notice/2")}).skipped, 1);
  EXPECT_EQ(count_articles(store).total, 0);

  restore_articles(store, gone);
  // Restoring empties the deleted keys. The next upsert is skipped only because the restored row's
  // own key matches it.
  EXPECT_EQ(count(engine_, "SELECT COUNT(*) FROM deleted_url_keys"), 0);
  const UpsertResult again = upsert_articles(store, {item("https://www.caa.go.jp:443/notice/2")});
  EXPECT_EQ(again.skipped, 1);
  EXPECT_EQ(count_articles(store).total, 1);
}

// A store written before the keys were kept (or by an older copy since): the next start gives
// every stored row and deleted address its key in one go, drops keys whose row is gone, and
// merges nothing.
TEST_F(AddressKeyTest, StartFillsTheKeysOfRowsStoredWithoutThem) {
  {
    auto conn = get_connection(store);
    // Raw SQL leaves every row without a key. It writes two rows that differ only in scheme, one
    // without an address, one deleted address, and a key row for an article id that does not
    // exist.
    conn.exec(
        "INSERT INTO articles (title, url) VALUES ('一', 'http://www.meti.go.jp/press/1.html');"
        "INSERT INTO articles (title, url) VALUES ('二', 'https://www.meti.go.jp/press/1.html');"
        "INSERT INTO articles (title, url) VALUES ('三', NULL);"
        "INSERT INTO deleted_urls (url) VALUES ('http://www.jftc.go.jp/old.html');"
        "INSERT INTO article_url_keys (article_id, url_key) VALUES (999, "
        "'https://gone.example/');");
  }
  // A second start back-fills the keys; the tables already exist from SetUp.
  initialize_db(store);
  EXPECT_EQ(count(store, "SELECT COUNT(*) FROM article_url_keys"), 3);
  // The http and https rows both get the https key, so two rows share one key and neither is
  // merged or dropped.
  EXPECT_EQ(count(store,
                  "SELECT COUNT(*) FROM article_url_keys WHERE url_key = "
                  "'https://www.meti.go.jp/press/1.html'"),
            2);
  EXPECT_EQ(count(store, "SELECT COUNT(*) FROM deleted_url_keys"), 1);

  // An upper-case host spelling matches the back-filled key.
  EXPECT_EQ(upsert_articles(store, {item("https://WWW.METI.GO.JP/press/1.html")}).skipped, 1);
  // The back-filled deleted key blocks the https spelling of an address that was stored as http.
  EXPECT_EQ(upsert_articles(store, {item("https://www.jftc.go.jp/old.html")}).skipped, 1);
  // The orphan key was dropped, so its address counts as new.
  EXPECT_EQ(upsert_articles(store, {item("https://gone.example/")}).added, 1);
  // Three raw rows plus the one just added.
  EXPECT_EQ(count_articles(store).total, 4);  // the two copies stay two

  // A store in step is only read at start; no index on the keys is unique.
  auto holder = get_connection(store);
  // A second connection holds the write lock, so initialize_db must finish without writing. The
  // rollback releases the lock before the next query.
  holder.exec("BEGIN IMMEDIATE");
  EXPECT_NO_THROW(initialize_db(store));
  holder.exec("ROLLBACK");
  // A unique index would reject the two rows shown above that share one key.
  EXPECT_EQ(count(store,
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                  "sql LIKE '%UNIQUE%'"),
            0);
}

TEST_P(AddressKeyTable, AMovedDeadlineUpdatesOnlyTheDeadline) {
  // Call 1 has a deadline and call 2 has none.
  ASSERT_EQ(upsert_articles(store, {item("https://e-gov.example/pcm?id=1", "2026-12-20T23:59:00"),
                                    item("https://e-gov.example/pcm?id=2")})
                .added,
            2);
  // Reads the id through the counting helper, which returns the first column of the first row.
  const std::int64_t call =
      count(engine_, "SELECT id FROM articles WHERE url = 'https://e-gov.example/pcm?id=1'");
  // Status and memo are set so the test can check that a deadline move leaves them alone.
  update_article_status(store, call, "保留");
  update_article_memo(store, call, "部内で検討");
  const Article before = *fetch_article(store, call);
  EXPECT_EQ(before.previous_deadline, std::nullopt);

  // Another spelling of call 1 with a later deadline and a new title and summary; only the
  // deadline may change.
  NewArticle moved = item("http://e-gov.example/pcm?id=1", "2027-01-10T17:00:00");
  moved.title = "新しい題名";
  moved.summary = "所管：別の省";
  UpsertResult r = upsert_articles(store, {moved});
  // The item counts as skipped and also as one changed deadline. The old value moves to
  // previous_deadline, and updated_at keeps its value.
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(r.deadline_changed, 1);
  const Article after = *fetch_article(store, call);
  EXPECT_EQ(after.deadline, "2027-01-10T17:00:00");
  EXPECT_EQ(after.previous_deadline, "2026-12-20T23:59:00");
  EXPECT_EQ(after.title, before.title);
  EXPECT_EQ(after.summary, before.summary);
  EXPECT_EQ(after.status, "保留");
  EXPECT_EQ(after.user_memo, "部内で検討");
  EXPECT_EQ(after.updated_at, before.updated_at);
  // One history row records the old and new deadline together with a non-empty seen_at.
  EXPECT_EQ(count(engine_,
                  "SELECT COUNT(*) FROM deadline_changes WHERE old_deadline = "
                  "'2026-12-20T23:59:00' AND new_deadline = '2027-01-10T17:00:00' AND "
                  "seen_at != ''"),
            1);

  // The same deadline again, an unreadable one or none: nothing changes.
  for (const std::optional<std::string>& deadline :
       {std::optional<std::string>("2027-01-10T17:00:00"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    // The same deadline, an empty string and no deadline must each leave the stored deadline as it
    // is.
    r = upsert_articles(store, {item("https://e-gov.example/pcm?id=1", deadline)});
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.deadline_changed, 0);
    EXPECT_EQ(fetch_article(store, call)->deadline, "2027-01-10T17:00:00");
  }
  // A call stored without a deadline learns it, which is no change.
  r = upsert_articles(store, {item("https://e-gov.example/pcm?id=2", "2026-12-24T12:00:00")});
  // Going from no deadline to one stores the value but adds no history row, so the count stays at
  // one.
  EXPECT_EQ(r.deadline_changed, 0);
  EXPECT_EQ(count(engine_, "SELECT COUNT(*) FROM deadline_changes"), 1);
  EXPECT_EQ(count(engine_, "SELECT COUNT(*) FROM articles WHERE deadline = '2026-12-24T12:00:00'"),
            1);

  ASSERT_TRUE(delete_article(store, call));
  // Deleting the article also removes its deadline history.
  EXPECT_EQ(count(engine_, "SELECT COUNT(*) FROM deadline_changes"), 0);
}

}  // namespace
}  // namespace norta::db
