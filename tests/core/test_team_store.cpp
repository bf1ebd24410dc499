// What only the team store has: the rules of its address, who may set its schema up, a
// connection that comes back after it was lost; and the run history on both engines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "db/database.h"
#include "db/source_runs.h"
#include "db/team_store.h"
#include "support/engine_store.h"
#include "support/pg_cluster.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace norta::db {
namespace {

using norta::testing::Engine;
using norta::testing::EngineStore;
using norta::testing::PgCluster;
using norta::testing::ScopedEnv;
using norta::testing::TempDir;

std::map<std::string, std::string> parameters_of(const TeamAddress& a) {
  return {a.parameters.begin(), a.parameters.end()};
}

// The message an address is refused with; empty when it is taken.
std::string refusal(const std::string& address) {
  try {
    read_team_address(address);
    return {};
  } catch (const TeamAddressError& e) {
    return e.what();
  }
}

TEST(StoreAddress, RefusesWhatWouldLeakOrGoUnverified) {
  TempDir home;
  const ScopedEnv home_env("HOME", home.path().string());
  const ScopedEnv root_env("PGSSLROOTCERT", std::nullopt);
  const ScopedEnv host_env("PGHOST", std::nullopt);
  const struct {
    const char* address;
    const char* refused_for;  // a part of the message; empty: taken
  } cases[] = {
      {"postgresql://yamada@127.0.0.1:5432/norta", ""},
      {"postgresql://yamada@localhost/norta?sslmode=disable", ""},
      {"postgresql://yamada@[::1]:5432/norta", ""},
      {"postgresql:///norta", ""},  // the local socket
      {"postgresql://yamada:secret@127.0.0.1/norta", "パスワード"},
      {"postgres://yamada:secret@db.example.jp/norta", "パスワード"},
      {"host=db.example.jp dbname=norta", "postgresql://"},
      {"postgresql://yamada@db.example.jp/norta?sslmode=require", "sslmode=require"},
      {"postgresql://yamada@db.example.jp/norta?sslmode=prefer", "verify-full"},
      {"postgresql://yamada@127.0.0.1,db.example.jp/norta?sslmode=disable", "sslmode=disable"},
      // Without a CA file the server cannot be verified: the file libpq reads is named.
      {"postgresql://yamada@db.example.jp:5432/norta", ".postgresql/root.crt"},
      {"postgresql://yamada@db.example.jp/norta?sslrootcert=/no/such/ca.pem", "/no/such/ca.pem"},
      {"postgresql://yamada@127.0.0.1/norta?no_such_setting=1", "読めません"},
  };
  for (const auto& c : cases) {
    const std::string why = refusal(c.address);
    if (*c.refused_for == '\0') {
      EXPECT_EQ(why, "") << c.address;
    } else {
      EXPECT_NE(why.find(c.refused_for), std::string::npos) << c.address << ": " << why;
      // The message never repeats a password it was given.
      EXPECT_EQ(why.find("secret"), std::string::npos) << why;
    }
  }
}

TEST(StoreAddress, RemoteHostsVerifyTheServerAndEveryConnectionKeepsAlive) {
  TempDir home;
  const ScopedEnv home_env("HOME", home.path().string());
  const ScopedEnv mode_env("PGSSLMODE", "disable");  // the environment cannot weaken it
  std::filesystem::create_directories(home.path() / ".postgresql");
  std::ofstream(home.path() / ".postgresql" / "root.crt") << "CA";
  auto remote = parameters_of(read_team_address("postgresql://yamada@db.example.jp/norta"));
  EXPECT_EQ(remote["sslmode"], "verify-full");
  EXPECT_EQ(remote["keepalives"], "1");
  EXPECT_EQ(remote["tcp_user_timeout"], "20000");
  EXPECT_EQ(remote["connect_timeout"], "10");
  EXPECT_NE(remote["options"].find("statement_timeout=30000"), std::string::npos);
  auto local = parameters_of(
      read_team_address("postgresql://yamada@127.0.0.1/norta?options=-c%20work_mem%3D8MB"));
  EXPECT_EQ(local.count("sslmode"), 0u);
  EXPECT_NE(local["options"].find("-c work_mem=8MB"), std::string::npos);
  EXPECT_NE(local["options"].find("search_path=norta"), std::string::npos);
}

// A member's role reads and writes rows; only the database's owner creates the schema. Before
// that, the program says which command the administrator runs.
TEST(TeamStoreSetup, OnlyTheOwnerSetsUpAndMembersThenWork) {
  PgCluster& cluster = PgCluster::shared();
  cluster.exec(
      "DO $$ BEGIN "
      "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'legal_admin') THEN "
      "CREATE ROLE legal_admin LOGIN; CREATE ROLE yamada LOGIN; END IF; END $$");
  const std::string db = cluster.fresh_database("legal_admin");
  TempDir dir;
  const Store member{dir.path(), std::nullopt,
                     std::make_shared<TeamStore>(cluster.address(db, "yamada"))};
  try {
    initialize_db(member);
    ADD_FAILURE() << "a member set the schema up";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("norta-probe store-setup --store"), std::string::npos)
        << e.what();
  }

  const Store owner{dir.path(), std::nullopt,
                    std::make_shared<TeamStore>(cluster.address(db, "legal_admin"))};
  team::setup_schema(*owner.team);
  team::setup_schema(*owner.team);  // a second time changes nothing
  cluster.exec(
      "GRANT USAGE ON SCHEMA norta TO yamada;"
      "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA norta TO yamada;"
      "GRANT USAGE ON ALL SEQUENCES IN SCHEMA norta TO yamada;",
      db);
  initialize_db(member);
  NewArticle a;
  a.url = "https://www.moj.go.jp/1";
  a.title = "民法の改正";
  EXPECT_EQ(upsert_articles(member, {a}).added, 1);
  EXPECT_FALSE(fetch_keywords(member).empty());
  EXPECT_EQ(get_app_state(owner, "last_checked"), "未確認");
}

void cut_connections() {
  PgCluster::shared().exec(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'norta'");
}

// A server that dropped an idle connection (a restart, a network cut) is met by opening another:
// neither a read nor a write notices. A connection cut inside a write fails the write, and
// nothing of it is stored.
TEST(TeamStoreConnection, ComesBackAfterTheServerDroppedIt) {
  EngineStore s(Engine::team);
  NewArticle a;
  a.url = "https://www.fsa.go.jp/1";
  a.title = "金融庁の告示";
  ASSERT_EQ(upsert_articles(s.store, {a}).added, 1);
  cut_connections();
  EXPECT_EQ(count_articles(s.store).total, 1);
  cut_connections();
  a.url = "https://www.fsa.go.jp/2";
  EXPECT_EQ(upsert_articles(s.store, {a}).added, 1);

  EXPECT_THROW(s.store.team->with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    conn.exec("INSERT INTO app_state (key, value) VALUES ('half', 'written')");
    cut_connections();
    conn.exec("SELECT 1");
    tx.commit();
  }),
               DatabaseError);
  EXPECT_EQ(get_app_state(s.store, "half"), "");
}

// The stop of a run (中止, the window closing) ends a write's wait for another program's write
// at once, not at the store's deadline; the connection then serves the next write.
TEST(TeamStoreConnection, AStopEndsAWaitForAnotherProgramsWrite) {
  using namespace std::chrono_literals;
  PgCluster& cluster = PgCluster::shared();
  const std::string address = cluster.address(cluster.fresh_database());
  TempDir dir;
  const Store store{dir.path(), std::nullopt, std::make_shared<TeamStore>(address)};
  initialize_db(store);

  TeamStore other(address);
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    other.with([&](pg::Connection& conn) {
      pg::Transaction tx(conn);
      team::lock_article_writes(conn);
      held = true;
      while (!release) std::this_thread::sleep_for(10ms);
    });
  });
  while (!held) std::this_thread::sleep_for(10ms);

  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop = true;
  });
  NewArticle a;
  a.url = "https://www.nta.go.jp/1";
  a.title = "インボイス制度の改正";
  std::string reason;
  try {
    upsert_articles(store, {a}, BusyWait{std::chrono::steady_clock::now() + 60s, &stop});
    ADD_FAILURE() << "stored while another program held the writes";
  } catch (const DatabaseError& e) {
    reason = e.what();
  }
  const bool other_still_writing = !release;
  release = true;
  stopper.join();
  holder.join();
  EXPECT_TRUE(other_still_writing);
  EXPECT_NE(reason.find("user request"), std::string::npos) << reason;  // not the lock time-out
  EXPECT_EQ(upsert_articles(store, {a}).added, 1);
}

// The team shares its check times, fetch limit and source switches; the window, the filters,
// the proxy and the automatic checks stay with each computer, in its own file.
TEST(TeamStoreSettings, EachComputerKeepsItsOwnAndTheTeamSharesTheRest) {
  const EngineStore first(Engine::team);
  const TempDir other_computer;
  Store second{other_computer.path()};  // another computer on the same server
  second.team = first.store.team;
  initialize_db(second);
  set_app_states(first.store,
                 std::vector<std::pair<std::string, std::string>>{{"fetch_limit_mode", "large"},
                                                                  {"source_enabled.nta", "false"},
                                                                  {"proxy_mode", "none"},
                                                                  {"window.split", "600,400"}});
  EXPECT_EQ(get_app_state(second, "fetch_limit_mode"), "large");
  EXPECT_EQ(get_app_state(second, "source_enabled.nta"), "false");
  EXPECT_EQ(get_app_state(second, "proxy_mode"), "");
  EXPECT_EQ(get_app_state(second, "window.split"), "");
  EXPECT_EQ(get_app_state(first.store.local(), "proxy_mode"), "none");
  EXPECT_EQ(get_app_state(first.store.local(), "fetch_limit_mode"), "");
  set_app_state(second, "last_checked", "2026-12-17 09:00");
  EXPECT_EQ(get_app_state(first.store, "last_checked"), "2026-12-17 09:00");
  EXPECT_EQ(first.number("SELECT count(*) FROM app_state WHERE key = 'window.split'"), 0);
}

class HistoryTable : public ::testing::TestWithParam<Engine> {
 protected:
  EngineStore engine_{GetParam()};
  const Store& store = engine_.store;
};
INSTANTIATE_TEST_SUITE_P(Local, HistoryTable, ::testing::Values(Engine::local));
INSTANTIATE_TEST_SUITE_P(Team, HistoryTable, ::testing::Values(Engine::team));

// The run history keeps the last runs of each source, newest first; the validators are kept
// per basis and dropped with the source or a clear; keyword saves count.
TEST_P(HistoryTable, RunsValidatorsAndKeywordGenerations) {
  for (int i = 0; i < SOURCE_RUNS_KEPT + 3; ++i) {
    SourceRun run;
    run.source_id = i % 2 == 0 ? "nta" : "caa";
    run.started_at = "2026-12-17T09:" + std::to_string(10 + i % 50) + ":00";
    run.outcome = i == 0 ? OUTCOME_HTTP_STATUS : OUTCOME_OK;
    if (i == 0) run.http_status = 503;
    run.entries_found = i;
    run.median_gap_days = i == 2 ? std::optional<double>(2.5) : std::nullopt;
    insert_source_run(store, run);
  }
  const auto nta = fetch_source_runs(store, "nta");
  ASSERT_EQ(nta.size(), 102u);
  EXPECT_EQ(nta.front().entries_found, SOURCE_RUNS_KEPT + 2);
  EXPECT_EQ(nta.back().outcome, OUTCOME_HTTP_STATUS);
  EXPECT_EQ(nta.back().http_status, 503);
  EXPECT_EQ(nta[nta.size() - 2].median_gap_days, 2.5);
  EXPECT_EQ(fetch_source_runs(store, "caa", 5).size(), 5u);

  save_validators(store, "nta", "https://nta/a", {"\"e1\"", "Wed, 16 Dec 2026 09:00:00 GMT"}, "k1");
  save_validators(store, "nta", "https://nta/b", {"\"e2\"", ""}, "k1");  // replaces a
  save_validators(store, "caa", "https://caa/", {"\"e3\"", ""}, "k2");
  const ValidatorMap k1 = load_validators(store, "k1");
  ASSERT_EQ(k1.size(), 1u);
  EXPECT_EQ(k1.at("https://nta/b").etag, "\"e2\"");
  drop_validators(store, "caa");
  EXPECT_TRUE(load_validators(store, "k2").empty());
  clear_articles(store);
  EXPECT_TRUE(load_validators(store, "k1").empty());

  const std::uint64_t before = keywords_generation(store);
  EXPECT_GE(before, 1u);  // the first start's seeding
  save_keywords(store, {{0, "下請法", "取引規制", 1}});
  EXPECT_EQ(keywords_generation(store), before + 1);
  set_app_states(store, std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}});
  EXPECT_EQ(get_app_state(store, "b"), "2");
}

}  // namespace
}  // namespace norta::db
