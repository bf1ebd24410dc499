// norta-probe run into the team store, as the built program, against the loopback world: two
// runs started at once, and a run killed while it stores.
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/database.h"
#include "db/team_store.h"
#include "support/pg_cluster.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace norta::db {
namespace {

using testing::PgCluster;
using testing::TempDir;
using testing::World;

#ifndef _WIN32

// The probe's arguments as an argv.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Starts the probe with its output and log sent to `log`; returns its process id.
pid_t start_probe(std::vector<std::string> args, const std::filesystem::path& log) {
  args.insert(args.begin(), NORTA_PROBE_PATH);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::FILE* out = std::fopen(log.c_str(), "w");
    if (out != nullptr) {
      ::dup2(::fileno(out), 1);
      ::dup2(::fileno(out), 2);
    }
    std::vector<char*> argv = argv_of(args);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int wait_probe(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TeamProbeRun : public ::testing::Test {
 protected:
  TeamProbeRun() {
    std::ofstream(sites_) << world_.sites_json();
    PgCluster& cluster = PgCluster::shared();
    address_ = cluster.address(cluster.fresh_database());
    team_.team = std::make_shared<TeamStore>(address_);
  }

  // A run into the team store; returns the exit status (0 or 1 both mean it completed).
  int run(const std::string& name) { return wait_probe(start(name)); }
  pid_t start(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "run", (tmp_.path() / name).string(), "--store", address_, "--sites", sites_.string()};
    args.insert(args.begin() + 1, "--data-dir");
    args.insert(args.end(), extra.begin(), extra.end());
    return start_probe(args, tmp_.path() / (name + ".log"));
  }

  // The articles per source of one run into a local store: what a team run must store.
  std::map<std::string, int> local_reference() {
    const Store local{tmp_.path() / "local", std::nullopt};
    const int status = wait_probe(
        start_probe({"run", "--data-dir", local.base_dir.string(), "--sites", sites_.string()},
                    tmp_.path() / "local.log"));
    EXPECT_TRUE(status == 0 || status == 1) << read_text(tmp_.path() / "local.log");
    return per_source(local);
  }

  static std::map<std::string, int> per_source(const Store& store) {
    std::map<std::string, int> out;
    for (const Article& a : fetch_articles(store)) ++out[a.source.value_or("")];
    return out;
  }

  std::int64_t number(const std::string& sql) {
    return team_.team->with([&](pg::Connection& conn) { return conn.exec(sql).integer(0, 0); });
  }

  // Every article has its search text and its address key; no address key is stored twice.
  void expect_consistent() {
    EXPECT_EQ(number("SELECT COUNT(*) FROM articles"),
              number("SELECT COUNT(*) FROM article_search"));
    EXPECT_EQ(number("SELECT COUNT(*) FROM articles a WHERE NOT EXISTS "
                     "(SELECT 1 FROM article_search s WHERE s.id = a.id)"),
              0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM articles"),
              number("SELECT COUNT(DISTINCT url_key) FROM article_url_keys"));
  }

  TempDir tmp_;
  std::filesystem::path sites_ = tmp_.path() / "sites.json";
  World world_;
  std::string address_;
  Store team_{tmp_.path() / "reader", std::nullopt};
};

// Two runs started at once, both setting the schema up: one holds the run lease and the other is
// refused with the holder's name, or they run one after the other. Either way each item is
// stored once, as many as one local run stores.
TEST_F(TeamProbeRun, TwoRunsAtOnceStoreEachItemOnce) {
  const std::map<std::string, int> expected = local_reference();
  ASSERT_FALSE(expected.empty());
  // Slow answers keep the first run going while the second starts.
  world_.set_latency(std::chrono::milliseconds(30));
  const pid_t first = start("first");
  const pid_t second = start("second");
  int refused = 0;
  for (const auto& [pid, name] : {std::pair{first, "first"}, std::pair{second, "second"}}) {
    const int status = wait_probe(pid);
    const std::string log = read_text(tmp_.path() / (std::string(name) + ".log"));
    EXPECT_TRUE(status == 0 || status == 1) << log;
    if (log.find("他の利用者が確認中です（") != std::string::npos) {
      ++refused;
      EXPECT_EQ(status, 1) << log;
      EXPECT_EQ(log.find("\"item\""), std::string::npos) << "a refused run fetched: " << log;
    }
  }
  EXPECT_LE(refused, 1);
  EXPECT_EQ(per_source(team_), expected);
  expect_consistent();
  // Each run gave the lease up at its end.
  EXPECT_EQ(number("SELECT COUNT(*) FROM run_lease"), 0);
}

// One computer's store moved onto the server from the command line: every article once, and a
// second move copies nothing more.
TEST_F(TeamProbeRun, StoreMoveCopiesAComputersStoreOnce) {
  const std::map<std::string, int> expected = local_reference();
  ASSERT_FALSE(expected.empty());
  const std::string local = (tmp_.path() / "local").string();
  for (const char* copied : {"\"copied\":", "\"copied\":0,"}) {
    const std::filesystem::path log = tmp_.path() / "move.log";
    const int status =
        wait_probe(start_probe({"store-move", "--data-dir", local, "--store", address_}, log));
    const std::string said = read_text(log);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find(copied), std::string::npos) << said;
    EXPECT_NE(said.find("\"error\":\"\""), std::string::npos) << said;
  }
  EXPECT_EQ(per_source(team_), expected);
  expect_consistent();
}

// Killed while a source's batch is half written: the server rolls the batch back whole. The
// killed run's lease holds until it expires (a short one here); the next run after that stores
// everything.
TEST_F(TeamProbeRun, AKilledRunLeavesEachBatchWholeOrAbsent) {
  const std::map<std::string, int> expected = local_reference();
  initialize_db(team_);
  // Each stored row takes a moment, so that the run can be caught inside a batch.
  PgCluster::shared().exec(
      "CREATE FUNCTION norta.slow_row() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN PERFORM pg_sleep(0.05); RETURN NEW; END $$;"
      "CREATE TRIGGER slow_row AFTER INSERT ON norta.articles FOR EACH ROW "
      "EXECUTE FUNCTION norta.slow_row();",
      address_.substr(address_.rfind('/') + 1));
  const pid_t victim = start("victim", {"--lease-seconds", "3"});
  const auto inside_a_batch = [&] {
    return number("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'") > 0;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!inside_a_batch() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(inside_a_batch()) << read_text(tmp_.path() / "victim.log");
  ::kill(victim, SIGKILL);
  wait_probe(victim);
  // The server ends the dead client's connection once its statement returns.
  while (number("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = 'norta' AND "
                "pid != pg_backend_pid()") > 0 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::map<std::string, int> after_kill = per_source(team_);
  for (const auto& [source, n] : after_kill) {
    ASSERT_TRUE(expected.count(source)) << source;
    EXPECT_EQ(n, expected.at(source)) << source << ": a batch stored in part";
  }
  EXPECT_LT(after_kill.size(), expected.size());  // the batch being written is not there
  expect_consistent();

  const auto expired = [&] {
    return number("SELECT COUNT(*) FROM run_lease WHERE expires_at > now()") == 0;
  };
  // With time enough left, a run now is refused rather than granted half-way.
  if (number("SELECT COUNT(*) FROM run_lease WHERE expires_at > now() + interval '1.5 s'") > 0) {
    EXPECT_EQ(run("refused"), 1);
    EXPECT_NE(read_text(tmp_.path() / "refused.log").find("他の利用者が確認中です（"),
              std::string::npos)
        << read_text(tmp_.path() / "refused.log");
  }
  while (!expired() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  PgCluster::shared().exec("DROP TRIGGER slow_row ON norta.articles",
                           address_.substr(address_.rfind('/') + 1));
  const int status = run("next");
  EXPECT_TRUE(status == 0 || status == 1) << read_text(tmp_.path() / "next.log");
  EXPECT_EQ(per_source(team_), expected);
  expect_consistent();
}

#endif

}  // namespace
}  // namespace norta::db
