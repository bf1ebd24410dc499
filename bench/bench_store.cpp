// The store with 100,000 articles: list reads, counts and the duplicate-checking batch insert.
#include <benchmark/benchmark.h>

#include <memory>

#include "db/database.h"
#include "services/auto_notice.h"
#include "support/temp_dir.h"

namespace {

using namespace norta::db;

// Every benchmark below reads a store of this many articles; it must stay at least 1,000, because
// BM_CountUnreadWorkedThrough trims that many ids off the full list.
constexpr int ARTICLES = 100'000;

// One store in a temporary folder, built once and shared by every benchmark in the file, so a
// benchmark that writes changes what later ones read.
struct Fixture {
  norta::testing::TempDir dir;
  Store store{dir.path(), std::nullopt};
  // Counts the URLs handed out so far: the fill uses 0 to 99,999, so URLs from batch_of that are
  // meant to be new start at 100,000 and were never stored before.
  int next_url = 0;

  // All 100,000 articles go into a single upsert_articles call. The fields cycle with i: for
  // example, i = 7 gives source 国税庁 (7 % 5 = 3), importance 2, an empty source type (7 % 4 = 3)
  // and the date 2026-11-17.
  Fixture() {
    initialize_db(store);
    const char* types[] = {"パブコメ", "省庁RSS", "省庁HTML", ""};
    const char* sources[] = {"金融庁", "法務省", "消費者庁", "国税庁", "経済産業省"};
    std::vector<NewArticle> batch;
    for (int i = 0; i < ARTICLES; ++i) {
      NewArticle a;
      a.url = "https://www.example.go.jp/news/" + std::to_string(next_url++) + ".html";
      a.title = "個人情報の保護に関する法律施行規則の一部を改正する規則（案）に関する意見募集 " +
                std::to_string(i);
      a.summary = "所管：個人情報保護委員会　締切：2026年6月15日　分野：個人情報保護";
      a.source = sources[i % 5];
      a.published_date = "2026-" + std::to_string(10 + i % 3) + "-" + std::to_string(10 + i % 19);
      a.importance = 1 + i % 3;
      a.source_type = types[i % 4];
      a.hit_keywords = "個人情報保護法、漏えい";
      batch.push_back(std::move(a));
    }
    upsert_articles(store, batch);
  }

  // Only title and URL are set. With known, the URLs are i * 997; for 50 records the highest is 48
  // * 997 = 47,856, which is below 100,000, so every one was stored by the fill. Without known,
  // each URL comes from next_url and has never been stored.
  std::vector<NewArticle> batch_of(int n, bool known) {
    std::vector<NewArticle> out;
    for (int i = 0; i < n; ++i) {
      NewArticle a;
      a.title = "新着";
      const int id = known ? i * 997 : next_url++;
      a.url = "https://www.example.go.jp/news/" + std::to_string(id) + ".html";
      out.push_back(std::move(a));
    }
    return out;
  }

  // IF EXISTS lets this run again for the second argument without failing. The index stays dropped
  // in the shared store for the rest of the process.
  void drop_url_index() {
    auto conn = get_connection(store);
    conn.exec("DROP INDEX IF EXISTS idx_articles_url");
  }
};

// The store is built on the first call, before that benchmark's timed loop begins, so the fill is
// never counted in a timing.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Filters that should not narrow the list are passed as すべて. The rows counter is overwritten on
// each pass, so it reports the last read.
void BM_FetchArticles(benchmark::State& state, const char* status, const char* importance,
                      const char* type, const char* source, bool hide_low) {
  auto& f = fixture();
  for (auto _ : state) {
    auto rows = fetch_articles(f.store, status, importance, type, source, hide_low);
    benchmark::DoNotOptimize(rows.data());
    state.counters["rows"] = static_cast<double>(rows.size());
  }
}
BENCHMARK_CAPTURE(BM_FetchArticles, unfiltered, "すべて", "すべて", "すべて", "すべて", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchArticles, status, "未読", "すべて", "すべて", "すべて", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchArticles, importance, "すべて", "高", "すべて", "すべて", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchArticles, source_type_other, "すべて", "すべて", "その他", "すべて",
                  false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchArticles, source, "すべて", "すべて", "すべて", "法務省", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchArticles, hide_low, "すべて", "すべて", "すべて", "すべて", true)
    ->Unit(benchmark::kMillisecond);

// Counts the whole store, with no filter applied.
void BM_CountArticles(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(count_articles(f.store));
}
BENCHMARK(BM_CountArticles)->Unit(benchmark::kMillisecond);

// The unread counts of the window title and the tray, read again after every change of the
// list; beside it, the read of the list's ids that every reload of the list makes anyway.
void BM_CountUnread(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(norta::services::count_unread(f.store));
}
BENCHMARK(BM_CountUnread)->Unit(benchmark::kMillisecond);

// Only hide_out_of_scope is set; every other filter keeps its default.
void BM_ListIds(benchmark::State& state) {
  auto& f = fixture();
  ArticleFilters filters;
  filters.hide_out_of_scope = true;
  for (auto _ : state) benchmark::DoNotOptimize(fetch_article_ids(f.store, filters));
}
BENCHMARK(BM_ListIds)->Unit(benchmark::kMillisecond);

// The same counts in a store worked through: all but 1,000 articles checked. It changes the
// statuses, so it runs after the reads above.
void BM_CountUnreadWorkedThrough(benchmark::State& state) {
  auto& f = fixture();
  // The benchmark function runs more than once while the library settles on an iteration count,
  // but a function-local static runs its initializer only once. All but the last 1,000 ids, in the
  // unfiltered list's order, are marked checked.
  static const bool worked_through = [&f] {
    std::vector<std::int64_t> ids = fetch_article_ids(f.store, ArticleFilters{}).ids;
    ids.resize(ids.size() - 1000);
    update_articles_status(f.store, ids, STATUS_CHECKED);
    return true;
  }();
  benchmark::DoNotOptimize(worked_through);
  for (auto _ : state) benchmark::DoNotOptimize(norta::services::count_unread(f.store));
}
BENCHMARK(BM_CountUnreadWorkedThrough)->Unit(benchmark::kMillisecond);

// Stores batches of 50 records, all new (known:0) or all stored already (known:1).
void time_upsert_batches(benchmark::State& state, Fixture& f) {
  // Comes from Arg: 0 means new records, 1 means records already stored.
  const bool known = state.range(0) != 0;
  for (auto _ : state) {
    // Building the batch is left out of the timing. With new records, each pass adds 50 rows to
    // the shared store; with known records, the same 50 URLs are offered again on every pass.
    state.PauseTiming();
    auto batch = f.batch_of(50, known);
    state.ResumeTiming();
    benchmark::DoNotOptimize(upsert_articles(f.store, batch));
  }
}

void BM_Upsert50(benchmark::State& state) {
  time_upsert_batches(state, fixture());
}
BENCHMARK(BM_Upsert50)->ArgName("known")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same with the URL index dropped, for comparison; it runs last.
void BM_Upsert50WithoutUrlIndex(benchmark::State& state) {
  auto& f = fixture();
  // Dropped before timing begins; on the second argument's run the index is already gone.
  f.drop_url_index();
  time_upsert_batches(state, f);
}
BENCHMARK(BM_Upsert50WithoutUrlIndex)
    ->ArgName("known")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
