/*
 * Exercises the SQLite store through its public calls. initialize_db creates or migrates the
 * tables, seeds keywords from a JSON file or from the built-in seed when the Store carries no seed
 * path, and must leave a store that is already set up untouched. Later tests cover the keyword
 * generation counter, compacting, waits on another connection's lock, and the setting aside of a
 * damaged file. Each test works in its own TempDir. Helpers open their own connection with
 * get_connection, so tests see state only through the database file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <sqlite3.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "db/database.h"
#include "support/new_article.h"
#include "support/temp_dir.h"

namespace norta::db {
namespace {

using norta::testing::TempDir;

// The parent folders are created first, so a seed path inside a data folder that does not exist
// yet can still be written. Binary mode keeps the bytes exactly as given.
void write_file(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// A store in a fresh folder whose seed file is the given text.
struct SeededStore {
  TempDir dir;
  Store store;
  // dir is declared before store, so the folder exists by the time the seed path is built from it
  // and the Store is assigned.
  explicit SeededStore(const std::string& seed_json) {
    const auto seed = dir.path() / "seed.json";
    write_file(seed, seed_json);
    store = Store{dir.path(), seed};
  }
};

std::vector<std::string> column_names(const Store& store, const char* table) {
  auto conn = get_connection(store);
  auto s = conn.prepare(std::string("PRAGMA table_info(") + table + ")");
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.get_text("name"));
  return out;
}

std::vector<std::pair<std::string, std::string>> app_state_rows(const Store& store) {
  auto conn = get_connection(store);
  auto s = conn.prepare("SELECT key, value FROM app_state ORDER BY key");
  std::vector<std::pair<std::string, std::string>> out;
  while (s.step()) out.emplace_back(s.get_text("key"), s.get_text("value"));
  return out;
}

using norta::testing::article;

TEST(InitializeDb, FirstStartCreatesTablesSeedsAndState) {
  TempDir dir;
  const Store store{dir.path(), std::nullopt};  // the built-in seed
  initialize_db(store);

  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "norta.db"));
  const auto cols = column_names(store, "articles");
  // The old fifteen-column table plus the five columns compared below make the twenty.
  ASSERT_EQ(cols.size(), 20u);
  EXPECT_EQ(cols.front(), "id");
  EXPECT_EQ(std::vector<std::string>(cols.end() - 5, cols.end()),
            (std::vector<std::string>{"source_type", "external_id", "fetched_at",
                                      "importance_reason", "deadline"}));
  EXPECT_EQ(column_names(store, "keywords"),
            (std::vector<std::string>{"id", "text", "category", "enabled"}));
  // After a first start app_state holds exactly one row, last_checked, with its not-yet-checked
  // text.
  EXPECT_EQ(app_state_rows(store),
            (std::vector<std::pair<std::string, std::string>>{{"last_checked", "未確認"}}));

  const auto keywords = fetch_keywords(store);
  EXPECT_GE(keywords.size(), 250u);
  std::set<std::string> enabled;
  for (const auto& k : keywords) {
    // The seed's own switch does not decide: a keyword is enabled exactly when is_primary_keyword
    // says so.
    EXPECT_EQ(k.enabled, is_primary_keyword(k.text) ? 1 : 0) << k.text;
    if (k.enabled) enabled.insert(k.text);
  }
  // The loop already showed that every enabled word is primary, so equal counts mean each primary
  // word appears in the seed.
  EXPECT_EQ(enabled.size(), PRIMARY_KEYWORDS.size());  // every primary word is in the seed
}

TEST(InitializeDb, SecondStartChangesNothing) {
  SeededStore s(R"({"keywords":[{"text":"会社法","category":"法令名"}]})");
  initialize_db(s.store);
  // The user's changes are made between the two starts: a new last_checked and the one keyword
  // switched off.
  set_app_state(s.store, "last_checked", "2026-05-15 09:30");
  auto kws = fetch_keywords(s.store);
  kws[0].enabled = 0;
  save_keywords(s.store, kws);
  const auto before = fetch_keywords(s.store);

  // A second start must not reseed, re-enable the keyword or reset last_checked. The unchanged id
  // shows the row was kept and not deleted and inserted again.
  initialize_db(s.store);
  const auto after = fetch_keywords(s.store);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, before[0].id);
  EXPECT_EQ(after[0].enabled, 0);
  EXPECT_EQ(get_app_state(s.store, "last_checked"), "2026-05-15 09:30");
}

// The generation lives in the store: another handle on the same file sees every keyword write,
// seeding included, and nothing else moves it.
TEST(InitializeDb, KeywordGenerationCountsKeywordWritesInTheStore) {
  SeededStore s(R"({"keywords":[{"text":"会社法","category":"法令名"}]})");
  // other is a second handle on the same folder. Reading the counter through it shows that the
  // counter lives in the database file and not in the handle that did the writing.
  const Store other{s.dir.path(), std::nullopt};
  initialize_db(s.store);
  const std::uint64_t seeded = keywords_generation(other);
  EXPECT_GT(seeded, 0u);
  // Running initialization again and writing app_state must both leave the counter where seeding
  // put it.
  initialize_db(s.store);
  set_app_state(s.store, "last_checked", "2026-05-15 09:30");
  EXPECT_EQ(keywords_generation(other), seeded);

  // Each save_keywords call raises the counter by exactly one, whichever handle makes it, even
  // when the list saved is empty.
  save_keywords(s.store, {{0, "民法", "法令名", 1}});
  EXPECT_EQ(keywords_generation(other), seeded + 1);
  save_keywords(other, {});
  EXPECT_EQ(keywords_generation(s.store), seeded + 2);
  // The counter is not kept as an app_state row; app_state still holds only last_checked.
  EXPECT_EQ(
      app_state_rows(s.store),
      (std::vector<std::pair<std::string, std::string>>{{"last_checked", "2026-05-15 09:30"}}));
}

TEST(InitializeDb, SeedSwitchComesFromPrimaryKeywordsAlone) {
  // The seed sets enabled to false on FIT and to true on 株主総会, and both are overridden. Only the
  // exact spelling FIT counts as primary, not its lowercase or full-width forms. Unknown members
  // and an unknown category do not reject the seed.
  SeededStore s(R"({"keywords":[
      {"text":"FIT","category":"再エネ・電力","enabled":false},
      {"text":"fit","category":"再エネ・電力"},
      {"text":"ＦＩＴ","category":"再エネ・電力"},
      {"text":"株主総会","category":"企業法務","enabled":true},
      {"text":"独自","category":"どこにもない分類","extra":1}],
      "other": 3})");
  initialize_db(s.store);
  std::map<std::string, int> got;
  for (const auto& k : fetch_keywords(s.store)) got[k.text] = k.enabled;
  EXPECT_EQ(got, (std::map<std::string, int>{
                     {"FIT", 1}, {"fit", 0}, {"ＦＩＴ", 0}, {"株主総会", 0}, {"独自", 0}}));
  // Without a store: the same switches, in the store's order.
  std::vector<std::pair<std::string, int>> seed;
  // seed_keywords reads the seed without a database. The comparison is ordered, so it also fixes
  // the order in which the keywords come back, which differs from the order in the file.
  for (const auto& k : seed_keywords(s.store)) seed.emplace_back(k.text, k.enabled);
  EXPECT_EQ(seed, (std::vector<std::pair<std::string, int>>{
                      {"独自", 0}, {"株主総会", 0}, {"FIT", 1}, {"fit", 0}, {"ＦＩＴ", 0}}));
}

TEST(InitializeDb, BadSeedLeavesKeywordsEmptyAndIsReadAgainNextStart) {
  // The five seeds are: broken JSON, a top-level array, an entry with no category, an entry with
  // no text, and keywords as an object. In the third, one bad entry keeps even the valid first
  // entry out.
  const std::vector<std::string> bad = {
      "{not json",
      R"(["an array"])",
      R"({"keywords":[{"text":"会社法","category":"法令名"},{"text":"民法"}]})",
      R"({"keywords":[{"category":"法令名"}]})",
      R"({"keywords":{"text":"会社法"}})",
  };
  for (const auto& seed : bad) {
    SeededStore s(seed);
    EXPECT_NO_THROW(initialize_db(s.store)) << seed;
    EXPECT_TRUE(fetch_keywords(s.store).empty()) << seed;
    // A bad seed does not stop the rest of the start: app_state is still written.
    EXPECT_EQ(get_app_state(s.store, "last_checked"), "未確認");
    // The good seed is written over the bad one at the same path. The next start seeding one
    // keyword shows the failed seed was not recorded as done.
    write_file(*s.store.keywords_json, R"({"keywords":[{"text":"民法","category":"法令名"}]})");
    initialize_db(s.store);
    EXPECT_EQ(fetch_keywords(s.store).size(), 1u) << seed;
  }
}

TEST(InitializeDb, SeedWithoutKeywordsMemberOrFileSeedsNothing) {
  // A seed that parses but has no keywords member is not an error; it just seeds nothing.
  SeededStore s(R"({"version": 1})");
  initialize_db(s.store);
  EXPECT_TRUE(fetch_keywords(s.store).empty());

  TempDir dir;
  // The seed path names a file that does not exist; that also seeds nothing and does not throw.
  const Store missing{dir.path(), dir.path() / "data" / "initial_keywords.json"};
  initialize_db(missing);
  EXPECT_TRUE(fetch_keywords(missing).empty());
}

TEST(InitializeDb, SeedBesideTheProgramWins) {
  TempDir dir;
  // With no data/initial_keywords.json under the base folder there is no seed path. Once the file
  // exists, that path is returned and used.
  EXPECT_FALSE(resolve_keywords_json(dir.path()).has_value());
  write_file(dir.path() / "data" / "initial_keywords.json",
             R"({"keywords":[{"text":"電子契約","category":"契約実務"}]})");
  const Store store{dir.path(), resolve_keywords_json(dir.path())};
  ASSERT_TRUE(store.keywords_json.has_value());
  initialize_db(store);
  const auto kws = fetch_keywords(store);
  ASSERT_EQ(kws.size(), 1u);
  EXPECT_EQ(kws[0].text, "電子契約");
}

TEST(InitializeDb, OldFifteenColumnTableGainsMigrationColumns) {
  TempDir dir;
  const Store store{dir.path(), std::nullopt};
  {
    auto conn = get_connection(store);
    conn.exec(
        "CREATE TABLE articles (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
        "summary TEXT, source TEXT, published_date TEXT, url TEXT, category TEXT, "
        "importance INTEGER DEFAULT 2, hit_keywords TEXT, hit_reason TEXT, expected_checks TEXT, "
        "status TEXT DEFAULT '未読', user_memo TEXT DEFAULT '', created_at TEXT, updated_at TEXT);"
        "INSERT INTO articles (title, url, status, user_memo) "
        "VALUES ('古い記事', 'https://example.jp/a', '保留', 'メモ');");
  }
  // Migration keeps every existing value. The added text columns read back as empty strings, and
  // the two optional ones read back as nullopt.
  initialize_db(store);
  EXPECT_EQ(column_names(store, "articles").size(), 20u);
  const auto rows = fetch_articles(store);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "古い記事");
  EXPECT_EQ(rows[0].status, "保留");
  EXPECT_EQ(rows[0].user_memo, "メモ");
  EXPECT_EQ(rows[0].source_type, "");
  EXPECT_EQ(rows[0].external_id, "");
  EXPECT_EQ(rows[0].fetched_at, "");
  EXPECT_EQ(rows[0].importance_reason, std::nullopt);  // older rows have no reason
  EXPECT_EQ(rows[0].deadline, std::nullopt);
}

// A table from before the rating's reason was kept gains it at the next start; its rows read
// no reason, and new rows store theirs.
TEST(InitializeDb, EighteenColumnTableGainsTheReasonColumn) {
  TempDir dir;
  const Store store{dir.path(), std::nullopt};
  initialize_db(store);
  {
    auto conn = get_connection(store);
    // After importance_reason is dropped and a row is added without it, the next start must add
    // the column back, as the last one.
    conn.exec(
        "ALTER TABLE articles DROP COLUMN importance_reason;"
        "INSERT INTO articles (title, url) VALUES ('前からの記事', 'https://example.jp/old');");
  }
  ASSERT_EQ(column_names(store, "articles").size(), 19u);
  initialize_db(store);
  EXPECT_EQ(column_names(store, "articles").back(), "importance_reason");
  NewArticle fresh;
  fresh.title = "新しい記事";
  fresh.url = "https://example.jp/new";
  fresh.importance = 3;
  fresh.importance_reason = "「施行」（タイトル）";
  EXPECT_EQ(upsert_articles(store, {fresh}).added, 1);
  std::map<std::string, std::optional<std::string>> reasons;
  // Rows are keyed by url, which is dereferenced as an optional; both rows here have one.
  for (const auto& a : fetch_articles(store)) reasons[*a.url] = a.importance_reason;
  EXPECT_EQ(reasons, (std::map<std::string, std::optional<std::string>>{
                         {"https://example.jp/old", std::nullopt},
                         {"https://example.jp/new", "「施行」（タイトル）"}}));
}

// Another program (a second window, a backup tool) holds the write lock past the busy wait: a
// start on a store that is set up already only reads, so it does not fail.
TEST(InitializeDb, StartOnASetUpStoreNeedsNoWriteLock) {
  TempDir dir;
  const Store store{dir.path(), std::nullopt};
  initialize_db(store);
  auto holder = get_connection(store);
  // BEGIN IMMEDIATE takes the write lock and keeps it until the ROLLBACK below, so any write by
  // initialize_db would wait and then fail.
  holder.exec("BEGIN IMMEDIATE");
  EXPECT_NO_THROW(initialize_db(store));
  EXPECT_FALSE(fetch_keywords(store).empty());
  holder.exec("ROLLBACK");
}

TEST(InitializeDb, DevelopmentRowsOnlyOnRequestAndIntoAnEmptyTable) {
  TempDir dir;
  const Store store{dir.path(), std::nullopt};
  initialize_db(store);
  EXPECT_TRUE(fetch_articles(store).empty());
  // Development rows go in only when the second argument is true and the articles table is empty.
  // That is why the second request below adds nothing.
  initialize_db(store, true);
  const auto rows = fetch_articles(store);
  ASSERT_EQ(rows.size(), DUMMY_ARTICLES.size());
  EXPECT_EQ(rows[0].importance, 3);
  EXPECT_EQ(rows[0].user_memo, "");
  // A freshly inserted row has equal created and updated timestamps.
  EXPECT_EQ(rows[0].created_at, rows[0].updated_at);
  initialize_db(store, true);
  EXPECT_EQ(fetch_articles(store).size(), DUMMY_ARTICLES.size());
}

// What only the local file has: compacting it and another program's lock on it.
class StoreTest : public ::testing::Test {
 protected:
  // Every StoreTest starts from a freshly initialized store with the built-in seed. dir comes
  // before store, so its path exists when store is built.
  void SetUp() override { initialize_db(store); }
  TempDir dir;
  Store store{dir.path(), std::nullopt};
};

// Compacting after a clear shrinks the file, and a new article still gets a higher id.
TEST_F(StoreTest, CompactingGivesRoomBackAndIdsKeepRising) {
  std::vector<NewArticle> batch;
  // 2000 rows with 400-byte summaries put about 800,000 bytes of row data in the file, so the
  // shrink after compacting is clear.
  for (int i = 0; i < 2000; ++i) {
    NewArticle a = article("https://a.go.jp/" + std::to_string(i));
    a.summary = std::string(400, 'x');
    batch.push_back(a);
  }
  upsert_articles(store, batch);
  const auto ids = fetch_article_ids(store, {}).ids;
  const std::int64_t highest = *std::max_element(ids.begin(), ids.end());
  clear_articles(store);
  const auto file = get_db_path(store);
  const auto size_before = std::filesystem::file_size(file);
  compact_store(store);
  // The file must drop below a quarter of its size before compacting.
  EXPECT_LT(std::filesystem::file_size(file) * 4, size_before);
  upsert_articles(store, {article("https://a.go.jp/new")});
  // The new id must exceed the highest id ever given out, so clearing and compacting do not let
  // ids start again from low numbers.
  EXPECT_GT(fetch_article_ids(store, {}).ids.at(0), highest);
}

TEST_F(StoreTest, AWriterWaitsForAnotherConnectionsLockThenFails) {
  sqlite3* blocker = nullptr;
  // A raw sqlite3 connection, outside the store's wrapper, takes an EXCLUSIVE lock that blocks
  // every other writer.
  ASSERT_EQ(sqlite3_open(get_db_path(store).string().c_str(), &blocker), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(upsert_articles(store, {article("x")}), DatabaseError);
  // The store retries for at least 4.5 seconds before giving up with DatabaseError.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(blocker);
  // Nothing was left open: the next write goes through.
  EXPECT_EQ(upsert_articles(store, {article("x")}).added, 1);
}

TEST(Store, UnwritableFolderThrowsDatabaseErrorOrFilesystemError) {
  TempDir dir;
  const auto base = dir.path() / "readonly";
  std::filesystem::create_directories(base);
  // Read and execute only, so creating the data folder or the database file inside it fails.
  std::filesystem::permissions(
      base, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const Store store{base, std::nullopt};
#ifdef _WIN32
  GTEST_SKIP() << "a folder's permission bits do not stop writes on Windows";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
#endif
  // Which error comes out depends on whether the folder step or the open fails first, so any
  // exception is accepted.
  EXPECT_ANY_THROW(initialize_db(store));
}

}  // namespace
}  // namespace norta::db

namespace norta::db {
namespace {

std::vector<NewArticle> articles(int n) {
  // Each row's 400-byte title spreads 2000 rows over many pages, so bytes written at the file's
  // middle land inside real data.
  std::vector<NewArticle> batch(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    batch[static_cast<std::size_t>(i)].url = "https://example.go.jp/" + std::to_string(i);
    batch[static_cast<std::size_t>(i)].title = std::string(400, 'x');
  }
  return batch;
}

// A damaged file is set aside, never deleted, and a working store takes its place; a sound
// one is left alone.
TEST(StoreIntegrity, DamagedFileIsKeptAsideAndReplaced) {
  TempDir dir;
  const Store store{dir.path(), std::nullopt};
  initialize_db(store);
  upsert_articles(store, articles(2000));
  // A sound file is reported undamaged and keeps all 2000 rows.
  EXPECT_FALSE(check_store_integrity(store).damaged);
  EXPECT_EQ(count_articles(store).total, 2000);

  const auto path = get_db_path(store);
  const auto size = std::filesystem::file_size(path);
  {
    // The file is opened for in and out without truncation, so 8192 bytes are overwritten in place
    // and the size stays the same. The kept copy's size below depends on that.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 2));
    const std::string garbage(8192, '\x5a');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const StoreCheck check = check_store_integrity(store);
  ASSERT_TRUE(check.damaged);
  EXPECT_EQ(check.kept_as.parent_path(), path.parent_path());
  // rfind with position 0 is a prefix test: the copy sits in the same folder, named
  // norta.db.damaged- followed by a suffix.
  EXPECT_EQ(check.kept_as.filename().string().rfind("norta.db.damaged-", 0), 0u);
  EXPECT_EQ(std::filesystem::file_size(check.kept_as), size);
  EXPECT_EQ(count_articles(store).total, 0);  // a new, working store
  EXPECT_EQ(upsert_articles(store, articles(1)).added, 1);

  // A file that is no database at all counts as damage too; the earlier copy stays.
  write_file(path, std::string(4096, 'n'));
  const StoreCheck again = check_store_integrity(store);
  ASSERT_TRUE(again.damaged);
  // The second copy gets a different name, and the first copy is kept. The check on the fresh
  // replacement store then finds no damage.
  EXPECT_NE(again.kept_as, check.kept_as);
  EXPECT_TRUE(std::filesystem::exists(check.kept_as));
  EXPECT_FALSE(check_store_integrity(store).damaged);
}

}  // namespace
}  // namespace norta::db
