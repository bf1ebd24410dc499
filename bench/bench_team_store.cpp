// The team store beside the local one, 100,000 articles each, over a loopback connection to a
// throw-away PostgreSQL server: the list reloaded after a filter change (the ids in the list's
// order and the first page of rows), a status change, and a search of three characters with
// its first page. The same articles, written by the same batches, go into both. The server
// runs with fsync off and a shared_buffers of 512 MB (the test cluster's settings), so it
// measures the store's queries, not the disk.
#include <benchmark/benchmark.h>
#include <atomic>
#include <chrono>

#include <map>
#include <memory>
#include <random>
#include <string>

#include "db/database.h"
#include "db/team_listen.h"
#include "db/team_store.h"
#include "filled_store_words.h"
#include "support/pg_cluster.h"
#include "support/temp_dir.h"

namespace {

using namespace norta::db;

constexpr int ARTICLES = 100'000;
constexpr std::size_t PAGE_ROWS = 200;  // what the list reads at a time

struct FilledStore {
  norta::testing::TempDir dir;
  Store store{dir.path(), std::nullopt};
  double fill_s = 0;

  explicit FilledStore(bool team) {
    if (team) {
      auto& cluster = norta::testing::PgCluster::shared();
      store.team = std::make_shared<TeamStore>(cluster.address(cluster.fresh_database()));
    }
    initialize_db(store);
    std::mt19937 rng(7);
    std::discrete_distribution<int> importance_of({35, 45, 20});
    const auto started = std::chrono::steady_clock::now();
    std::vector<NewArticle> batch;
    for (int i = 0; i < ARTICLES; ++i) {
      const std::string w = norta::bench::STATUTES[i % 10];
      const std::string no = std::to_string(i);
      NewArticle a;
      a.title = w + "に関するガイドラインの改正案について（第" + no + "号）";
      a.summary = w +
                  "の運用に関する改正案が公表されました。施行時期と対象範囲、事業者に求められる"
                  "対応が示されています。詳細は公式サイトをご確認ください。" +
                  no;
      a.source = norta::bench::PUBLISHERS[i % 12];
      a.published_date = "202" + std::to_string(5 + i % 2) + "-" + std::to_string(10 + i % 3) +
                         "-" + std::to_string(10 + i % 19);
      a.url = "https://www.example.go.jp/press/" + no + "/index.html";
      a.importance = 1 + importance_of(rng);
      a.hit_keywords = w;
      a.source_type = norta::bench::SOURCE_TYPES[i % 4];
      batch.push_back(std::move(a));
      if (batch.size() == 2000) {
        upsert_articles(store, batch);
        batch.clear();
      }
    }
    // Statuses in the shares a real store shows: 60 % unread, then checked, on hold, no action.
    std::vector<std::int64_t> checked, held, none;
    for (std::int64_t id = 1; id <= ARTICLES; ++id) {
      const int r = static_cast<int>(id % 100);
      if (r >= 93)
        none.push_back(id);
      else if (r >= 85)
        held.push_back(id);
      else if (r >= 60)
        checked.push_back(id);
    }
    update_articles_status(store, checked, STATUS_CHECKED);
    update_articles_status(store, held, STATUS_ON_HOLD);
    update_articles_status(store, none, STATUS_NO_ACTION);
    fill_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (team) {
      // What the server's autovacuum does within a minute of a load this size: the planner's
      // statistics and the visibility map the index-only reads rely on.
      store.team->with([](pg::Connection& conn) { conn.exec_script("VACUUM ANALYZE"); });
    }
  }
};

FilledStore& store_of(bool team) {
  static std::map<bool, std::unique_ptr<FilledStore>> stores;
  auto& s = stores[team];
  if (!s) s = std::make_unique<FilledStore>(team);
  return *s;
}

void engines(benchmark::internal::Benchmark* b) {
  b->ArgName("team")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

// The ids of the filtered list in its order, then the rows of its first page.
std::size_t reload(const Store& store, const ArticleFilters& filters) {
  const ArticleIds ids = fetch_article_ids(store, filters);
  const std::size_t n = std::min(PAGE_ROWS, ids.ids.size());
  const auto rows = fetch_list_rows(store, std::span(ids.ids.data(), n));
  benchmark::DoNotOptimize(rows.data());
  return ids.ids.size();
}

// A filter change: the status filter between 未読 and 確認済み, each reload a different list.
void BM_ListReloadAfterFilterChange(benchmark::State& state) {
  FilledStore& s = store_of(state.range(0) != 0);
  ArticleFilters filters;
  std::size_t rows = 0;
  bool unread = false;
  for (auto _ : state) {
    unread = !unread;
    filters.status = unread ? STATUS_UNREAD : STATUS_CHECKED;
    rows = reload(s.store, filters);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["fill_s"] = s.fill_s;
}
BENCHMARK(BM_ListReloadAfterFilterChange)->Apply(engines);

// One row's status, as a click in the list changes it (with what the undo needs).
void BM_StatusChange(benchmark::State& state) {
  FilledStore& s = store_of(state.range(0) != 0);
  std::int64_t id = 0;
  for (auto _ : state) {
    id = id % ARTICLES + 1;
    const std::int64_t one[] = {id * 7919 % ARTICLES + 1};
    auto before = change_articles_status(s.store, one, STATUS_ON_HOLD);
    benchmark::DoNotOptimize(before.data());
  }
}
BENCHMARK(BM_StatusChange)->Apply(engines);

// A word of three characters held by a tenth of the rows, with the list's first page.
void BM_SearchThreeChars(benchmark::State& state) {
  FilledStore& s = store_of(state.range(0) != 0);
  ArticleFilters filters;
  filters.search = "下請法";
  std::size_t rows = 0;
  for (auto _ : state) rows = reload(s.store, filters);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchThreeChars)->Apply(engines);

// Another member's status change until this program's listener has its notice: how soon an
// open list can show it.
void BM_ChangeReachesAnotherProgram(benchmark::State& state) {
  FilledStore& s = store_of(true);
  TeamListener listener(s.store.team->address_text());
  const std::atomic<bool> stop{false};
  const std::int64_t one[] = {ARTICLES / 2};
  // From a status the loop never sets, so that each change below changes something and sends
  // its notice.
  change_articles_status(s.store, one, STATUS_UNREAD);
  bool held = false;
  for (auto _ : state) {
    held = !held;  // each time another status, so that each time something changes
    change_articles_status(s.store, one, held ? STATUS_ON_HOLD : STATUS_NO_ACTION);
    bool seen = false;
    while (!seen) {
      for (const TeamChange& c : listener.wait(std::chrono::seconds(5), stop)) {
        seen = seen || (c.kind == TeamChange::Kind::article && c.id == one[0]);
      }
    }
  }
}
BENCHMARK(BM_ChangeReachesAnotherProgram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
