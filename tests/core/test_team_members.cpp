// A team working on one store: memos that never overwrite a teammate's, who changed what and
// when, one update run at a time, and other members' changes arriving as they happen.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "db/team_listen.h"
#include "db/team_store.h"
#include "support/engine_store.h"
#include "support/new_article.h"
#include "support/pg_cluster.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace norta::db {
namespace {

using norta::testing::article;
using norta::testing::Engine;
using norta::testing::EngineStore;
using norta::testing::PgCluster;
using norta::testing::ScopedEnv;
using norta::testing::TempDir;

class MemoTable : public ::testing::TestWithParam<Engine> {
 protected:
  MemoTable() : engine_(GetParam()) {
    upsert_articles(engine_.store, {article("https://www.moj.go.jp/1")});
    id_ = engine_.id_of("https://www.moj.go.jp/1");
  }
  std::string memo() const { return fetch_article(engine_.store, id_)->user_memo.value_or(""); }

  EngineStore engine_;
  std::int64_t id_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Local, MemoTable, ::testing::Values(Engine::local));
INSTANTIATE_TEST_SUITE_P(Team, MemoTable, ::testing::Values(Engine::team));

// A writer who started from what is stored saves; one who started from an older memo is told
// what is stored now, and nothing is written. NULL reads as the empty memo.
TEST_P(MemoTable, SavesOnlyOverTheMemoTheWriterStartedFrom) {
  engine_.exec("UPDATE articles SET user_memo = NULL");
  EXPECT_EQ(save_article_memo(engine_.store, id_, "", "一次確認").outcome,
            MemoSave::Outcome::saved);
  EXPECT_EQ(memo(), "一次確認");

  const MemoSave late = save_article_memo(engine_.store, id_, "", "別の人のメモ");
  EXPECT_EQ(late.outcome, MemoSave::Outcome::conflict);
  EXPECT_EQ(late.stored, "一次確認");
  EXPECT_EQ(memo(), "一次確認");

  // Both wrote the same words: nothing to ask about.
  EXPECT_EQ(save_article_memo(engine_.store, id_, "", "一次確認").outcome,
            MemoSave::Outcome::saved);
  // The search finds the saved memo, not the refused one.
  ArticleFilters f;
  f.search = "別の人";
  EXPECT_TRUE(fetch_article_ids(engine_.store, f).ids.empty());
  EXPECT_EQ(save_article_memo(engine_.store, id_, "一次確認", "二次確認済み").outcome,
            MemoSave::Outcome::saved);
  f.search = "二次確認";
  EXPECT_EQ(fetch_article_ids(engine_.store, f).ids, std::vector<std::int64_t>{id_});

  ASSERT_TRUE(delete_article(engine_.store, id_));
  EXPECT_EQ(save_article_memo(engine_.store, id_, "二次確認済み", "x").outcome,
            MemoSave::Outcome::gone);
}

// The local store records no one.
TEST(LocalMembers, RecordNoOne) {
  const EngineStore engine(Engine::local);
  upsert_articles(engine.store, {article("https://www.moj.go.jp/1")});
  const std::int64_t id = engine.id_of("https://www.moj.go.jp/1");
  update_article_status(engine.store, id, STATUS_CHECKED);
  save_article_memo(engine.store, id, "", "メモ");
  const Article a = *fetch_article(engine.store, id);
  EXPECT_FALSE(a.status_by || a.status_at || a.memo_by || a.memo_at);
  EXPECT_TRUE(take_run_lease(engine.store, RUN_LEASE_TTL).granted);
  EXPECT_TRUE(take_run_lease(engine.store, RUN_LEASE_TTL).granted);
}

// Two members on one team store: each program its own connection and member name.
class TeamMembers : public ::testing::Test {
 protected:
  TeamMembers() {
    PgCluster& cluster = PgCluster::shared();
    database_ = cluster.fresh_database();
    address_ = cluster.address(database_);
    sato_ = member_store("佐藤");
    suzuki_ = member_store("鈴木");
    initialize_db(sato_);
  }
  Store member_store(const std::string& name) {
    Store s{tmp_.path() / name, std::nullopt, std::make_shared<TeamStore>(address_)};
    s.team->set_member(name);
    return s;
  }
  std::int64_t add(const std::string& url) {
    upsert_articles(sato_, {article(url)});
    for (const Article& a : fetch_articles(sato_)) {
      if (a.url == url) return a.id;
    }
    return -1;
  }

  TempDir tmp_;
  std::string database_;
  std::string address_;
  Store sato_;
  Store suzuki_;
};

TEST(TeamMemberName, DefaultsToTheUserOfTheComputer) {
  PgCluster& cluster = PgCluster::shared();
  const std::string address = cluster.address("postgres");
  {
    const ScopedEnv user("USER", "tanaka");
    EXPECT_EQ(TeamStore(address).member(), "tanaka");
  }
  {
    const ScopedEnv user("USER", std::nullopt);
    const ScopedEnv windows("USERNAME", "kato");
    EXPECT_EQ(TeamStore(address).member(), "kato");
  }
  {
    const ScopedEnv user("USER", std::nullopt);
    const ScopedEnv windows("USERNAME", std::nullopt);
    EXPECT_EQ(TeamStore(address).member(), "不明");
  }
  // Two programs of one member never share a lease.
  EXPECT_NE(TeamStore(address).lease_token(), TeamStore(address).lease_token());
}

// A status and a memo carry who set them and when; an undo of a status puts back the previous
// setter as well, and a memo conflict names the teammate.
TEST_F(TeamMembers, StatusAndMemoRecordWhoAndWhen) {
  const std::int64_t id = add("https://www.moj.go.jp/1");
  const Article fresh = *fetch_article(suzuki_, id);
  EXPECT_FALSE(fresh.status_by || fresh.status_at || fresh.memo_by || fresh.memo_at);

  update_article_status(sato_, id, STATUS_ON_HOLD);
  const Article held = *fetch_article(suzuki_, id);
  EXPECT_EQ(held.status_by, "佐藤");
  ASSERT_TRUE(held.status_at);
  EXPECT_EQ(held.status_at, held.updated_at);

  const std::vector<StatusBefore> before =
      change_articles_status(suzuki_, std::vector<std::int64_t>{id}, STATUS_CHECKED);
  ASSERT_EQ(before.size(), 1U);
  EXPECT_EQ(before[0].status_by, "佐藤");
  EXPECT_EQ(fetch_article(sato_, id)->status_by, "鈴木");
  restore_articles_status(suzuki_, before);
  const Article undone = *fetch_article(sato_, id);
  EXPECT_EQ(undone.status, STATUS_ON_HOLD);
  EXPECT_EQ(undone.status_by, "佐藤");
  EXPECT_EQ(undone.status_at, held.status_at);

  ASSERT_EQ(save_article_memo(suzuki_, id, "", "期限を確認").outcome, MemoSave::Outcome::saved);
  const MemoSave late = save_article_memo(sato_, id, "", "所管に共有");
  EXPECT_EQ(late.outcome, MemoSave::Outcome::conflict);
  EXPECT_EQ(late.stored, "期限を確認");
  EXPECT_EQ(late.stored_by, "鈴木");
  EXPECT_EQ(late.stored_at, fetch_article(sato_, id)->memo_at);
  ASSERT_TRUE(update_article_memo(sato_, id, "所管に共有"));
  EXPECT_EQ(fetch_articles_by_id(suzuki_, std::vector<std::int64_t>{id})[0].memo_by, "佐藤");

  // A deleted article comes back with who set its status and memo.
  const std::vector<Article> gone = delete_articles(sato_, std::vector<std::int64_t>{id});
  restore_articles(sato_, gone);
  const Article back = *fetch_article(suzuki_, id);
  EXPECT_EQ(back.status_by, "佐藤");
  EXPECT_EQ(back.memo_by, "佐藤");
}

// One run at a time: a second take is refused with the holder and the start; the holder may take
// it again; after a release or an expiry another member gets it, and the old holder can no
// longer renew it.
TEST_F(TeamMembers, TheRunLeaseHasOneHolderAtATime) {
  const RunLease first = take_run_lease(sato_, RUN_LEASE_TTL);
  ASSERT_TRUE(first.granted);
  EXPECT_EQ(first.holder, "佐藤");
  const RunLease refused = take_run_lease(suzuki_, RUN_LEASE_TTL);
  EXPECT_FALSE(refused.granted);
  EXPECT_EQ(refused.holder, "佐藤");
  EXPECT_EQ(refused.started_at, first.started_at);
  EXPECT_EQ(refused.started_at.size(), std::string("2026-12-17T14:02:00").size())
      << refused.started_at;
  EXPECT_TRUE(take_run_lease(sato_, RUN_LEASE_TTL).granted);
  EXPECT_TRUE(renew_run_lease(sato_, RUN_LEASE_TTL));
  EXPECT_FALSE(renew_run_lease(suzuki_, RUN_LEASE_TTL));
  release_run_lease(suzuki_);  // not the holder: nothing happens
  EXPECT_FALSE(take_run_lease(suzuki_, RUN_LEASE_TTL).granted);

  release_run_lease(sato_);
  const RunLease second = take_run_lease(suzuki_, std::chrono::seconds(1));
  EXPECT_TRUE(second.granted);
  EXPECT_EQ(second.holder, "鈴木");
  EXPECT_FALSE(take_run_lease(sato_, RUN_LEASE_TTL).granted);

  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_TRUE(take_run_lease(sato_, RUN_LEASE_TTL).granted);
  EXPECT_FALSE(renew_run_lease(suzuki_, RUN_LEASE_TTL));
  EXPECT_FALSE(take_run_lease(suzuki_, RUN_LEASE_TTL).granted);
}

// A store set up by the previous version keeps its rows and gains what version 2 adds.
TEST_F(TeamMembers, AVersionOneStoreIsBroughtUpToDate) {
  const std::int64_t id = add("https://www.moj.go.jp/1");
  PgCluster::shared().exec(
      "DROP TRIGGER notify_articles_inserted ON norta.articles;"
      "DROP TRIGGER notify_articles_updated ON norta.articles;"
      "DROP TRIGGER notify_articles_deleted ON norta.articles;"
      "DROP TRIGGER notify_keywords ON norta.keywords;"
      "DROP TABLE norta.run_lease;"
      "ALTER TABLE norta.articles DROP COLUMN status_by, DROP COLUMN status_at, "
      "DROP COLUMN memo_by, DROP COLUMN memo_at;"
      "UPDATE norta.schema_version SET version = 1;",
      database_);
  const Store later = member_store("高橋");
  initialize_db(later);
  update_article_status(later, id, STATUS_CHECKED);
  EXPECT_EQ(fetch_article(later, id)->status_by, "高橋");
  EXPECT_TRUE(take_run_lease(later, RUN_LEASE_TTL).granted);
  EXPECT_EQ(later.team->with([](pg::Connection& conn) {
    return conn.exec("SELECT version FROM schema_version").integer(0, 0);
  }),
            TEAM_SCHEMA_VERSION);
}

// Collects what the listener receives until `wanted` arrives or a second has passed.
std::vector<TeamChange> receive_until(TeamListener& listener, const TeamChange& wanted) {
  std::vector<TeamChange> got;
  const std::atomic<bool> stop{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const TeamChange& c : listener.wait(std::chrono::milliseconds(100), stop)) {
      got.push_back(c);
      if (c == wanted) return got;
    }
  }
  ADD_FAILURE() << "not received within a second: kind " << static_cast<int>(wanted.kind) << ", id "
                << wanted.id;
  return got;
}

TEST_F(TeamMembers, AChangeReachesAnotherProgramWithinASecond) {
  const std::int64_t id = add("https://www.moj.go.jp/1");
  TeamListener listener(address_);
  ASSERT_TRUE(listener.connected());
  using Kind = TeamChange::Kind;

  update_article_status(sato_, id, STATUS_CHECKED);
  receive_until(listener, {Kind::article, id});
  save_article_memo(suzuki_, id, "", "メモ");
  receive_until(listener, {Kind::article, id});

  // A batch of new rows: one notice for the whole statement.
  upsert_articles(sato_, {article("https://www.moj.go.jp/2"), article("https://www.moj.go.jp/3")});
  const std::vector<TeamChange> batch = receive_until(listener, {Kind::articles, 0});
  EXPECT_EQ(std::count(batch.begin(), batch.end(), TeamChange{Kind::articles, 0}), 1);

  std::vector<Keyword> keywords = fetch_keywords(sato_);
  keywords.push_back(Keyword{0, "景品表示法", "キーワード", 1});
  save_keywords(suzuki_, keywords);
  receive_until(listener, {Kind::keywords, 0});

  ASSERT_TRUE(take_run_lease(sato_, RUN_LEASE_TTL).granted);
  receive_until(listener, {Kind::lease, 0});

  ASSERT_TRUE(delete_article(suzuki_, id));
  receive_until(listener, {Kind::article, id});

  // A write that changes nothing the list shows sends nothing.
  const std::atomic<bool> stop{false};
  renew_run_lease(sato_, RUN_LEASE_TTL);
  EXPECT_TRUE(listener.wait(std::chrono::milliseconds(300), stop).empty());
}

// A change of very many articles (a whole list marked checked) sends one notice to read the list
// again rather than one per article.
TEST_F(TeamMembers, AChangeOfVeryManyArticlesSendsOneNotice) {
  std::vector<NewArticle> batch;
  for (int i = 0; i < 250; ++i)
    batch.push_back(article("https://www.moj.go.jp/" + std::to_string(i)));
  upsert_articles(sato_, batch);
  std::vector<std::int64_t> ids;
  for (const Article& a : fetch_articles(sato_)) ids.push_back(a.id);
  TeamListener listener(address_);
  update_articles_status(suzuki_, ids, STATUS_CHECKED);
  const std::vector<TeamChange> got = receive_until(listener, {TeamChange::Kind::articles, 0});
  EXPECT_EQ(got.size(), 1U);
  update_articles_status(suzuki_, std::span(ids.data(), 3), STATUS_ON_HOLD);
  receive_until(listener, {TeamChange::Kind::article, ids[2]});
}

// A raised stop ends a wait at once; a dropped connection is opened again and reported as
// "read everything again", since notices sent meanwhile are lost.
TEST_F(TeamMembers, AListenerStopsWhenToldAndComesBackAfterADrop) {
  TeamListener listener(address_);
  std::atomic<bool> stop{false};
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(listener.wait(std::chrono::seconds(30), stop).empty());
  raiser.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  PgCluster::shared().exec(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database_ +
      "' AND query LIKE 'LISTEN%'");
  stop = false;
  std::vector<TeamChange> again;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (again.empty() && std::chrono::steady_clock::now() < deadline) {
    again = listener.wait(std::chrono::milliseconds(500), stop);
  }
  using Kind = TeamChange::Kind;
  EXPECT_EQ(again,
            (std::vector<TeamChange>{{Kind::articles, 0}, {Kind::keywords, 0}, {Kind::lease, 0}}));
  const std::int64_t id = add("https://www.moj.go.jp/1");
  update_article_status(suzuki_, id, STATUS_CHECKED);
  receive_until(listener, {Kind::article, id});
}

TEST(ChangeNotice, ReadsTheKnownPayloadsOnly) {
  using Kind = TeamChange::Kind;
  const struct {
    const char* payload;
    std::optional<TeamChange> change;
  } cases[] = {
      {"article:42", TeamChange{Kind::article, 42}},
      {"articles", TeamChange{Kind::articles, 0}},
      {"keywords", TeamChange{Kind::keywords, 0}},
      {"lease", TeamChange{Kind::lease, 0}},
      {"article:", std::nullopt},
      {"article:4x", std::nullopt},
      {"sources", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_team_change(c.payload), c.change) << c.payload;
}

}  // namespace
}  // namespace norta::db
