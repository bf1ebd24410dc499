// The search box over 100,000 and 1,000,000 articles: the ids of the matching rows in the list's
// order, as the list reads them, for a three-character word, a two-character word, a rare word
// and a word in every row, with the filters off and on. The fixture writes the articles as an
// older program would (without search text), so the start that builds the index is measured
// too, with the store's size before and after.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "db/database.h"
#include "filled_store_words.h"
#include "support/temp_dir.h"

namespace {

using namespace norta::db;

struct SizedStore {
  norta::testing::TempDir dir;
  Store store{dir.path(), std::nullopt};
  double mb_without_index = 0;
  double mb_with_index = 0;
  double index_build_s = 0;

  explicit SizedStore(int n) {
    initialize_db(store);
    {
      auto conn = get_connection(store);
      conn.exec("DROP TABLE article_fts");
      conn.exec("DROP TABLE article_search");
      conn.exec("BEGIN");
      auto insert = conn.prepare(
          "INSERT INTO articles (title, summary, source, published_date, url, category, "
          "importance, hit_keywords, hit_reason, status, user_memo, source_type) "
          "VALUES (?, ?, ?, ?, ?, 'お知らせ', ?, ?, ?, ?, ?, ?)");
      // Statuses and importance in the shares a real store shows.
      std::mt19937 rng(7);
      std::discrete_distribution<int> status_of({60, 25, 8, 7});
      std::discrete_distribution<int> importance_of({35, 45, 20});
      const char* statuses[] = {"未読", "確認済み", "保留", "対応不要"};
      for (int i = 0; i < n; ++i) {
        const std::string w = norta::bench::STATUTES[i % 10];
        const std::string no = std::to_string(i);
        insert.reset();
        insert.bind(1, w + "に関するガイドラインの改正案について（第" + no + "号）");
        insert.bind(2, w +
                           "の運用に関する改正案が公表されました。施行時期と対象範囲、事業者に求め"
                           "られる対応が示されています。詳細は公式サイトをご確認ください。" +
                           no);
        insert.bind(3, std::string_view(norta::bench::PUBLISHERS[i % 12]));
        insert.bind(4, "202" + std::to_string(5 + i % 2) + "-" + std::to_string(10 + i % 3) + "-" +
                           std::to_string(10 + i % 19));
        insert.bind(5, "https://www.example.go.jp/press/" + no + "/index.html");
        insert.bind(6, std::int64_t{1 + importance_of(rng)});
        insert.bind(7, w);
        insert.bind(8, "監視キーワード「" + w + "」に合致");
        insert.bind(9, std::string_view(statuses[status_of(rng)]));
        insert.bind(10, i % 1000 == 0 ? "要確認：取引先へ照会 " + no
                        : i % 10 == 0 ? "社内共有済み " + no
                                      : std::string());
        insert.bind(11, std::string_view(norta::bench::SOURCE_TYPES[i % 4]));
        insert.run();
      }
      conn.exec("COMMIT");
      conn.exec("VACUUM");
    }
    mb_without_index = file_mb();
    const auto started = std::chrono::steady_clock::now();
    initialize_db(store);  // the start that builds the index
    index_build_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    {
      auto conn = get_connection(store);
      conn.exec("VACUUM");
    }
    mb_with_index = file_mb();
  }

  double file_mb() const {
    return static_cast<double>(std::filesystem::file_size(get_db_path(store))) / 1e6;
  }
};

SizedStore& store_of(int n) {
  static std::map<int, std::unique_ptr<SizedStore>> stores;
  auto& s = stores[n];
  if (!s) s = std::make_unique<SizedStore>(n);
  return *s;
}

void BM_Search(benchmark::State& state, const char* text) {
  SizedStore& s = store_of(static_cast<int>(state.range(0)));
  ArticleFilters filters;
  filters.search = text;
  if (state.range(1) != 0) {
    filters.status = "未読";
    filters.hide_low = true;
  }
  std::size_t rows = 0;
  for (auto _ : state) {
    const ArticleIds ids = fetch_article_ids(s.store, filters);
    rows = ids.ids.size();
    benchmark::DoNotOptimize(ids.unread);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"articles", "filters"});
  for (const int n : {100'000, 1'000'000}) {
    for (const int f : {0, 1}) b->Args({n, f});
  }
  b->Unit(benchmark::kMillisecond);
}

// A tenth of the rows (three characters, through the index), the same rows by two characters
// (the scan), a word in one row of a thousand, and a word in every row.
BENCHMARK_CAPTURE(BM_Search, three_chars, "下請法")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Search, two_chars, "請法")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Search, rare, "取引先へ照会")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Search, two_words, "下請法 改正")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Search, every_row, "ガイドライン")->Apply(sizes);

// The list without a search, for comparison.
BENCHMARK_CAPTURE(BM_Search, no_search, "")->Apply(sizes);

// The index's cost: the store's size without and with it, and the start that builds it.
void BM_StoreSize(benchmark::State& state) {
  SizedStore& s = store_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s.mb_with_index);
  state.counters["mb_without_index"] = s.mb_without_index;
  state.counters["mb_with_index"] = s.mb_with_index;
  state.counters["index_build_s"] = s.index_build_s;
}
BENCHMARK(BM_StoreSize)->ArgName("articles")->Arg(100'000)->Arg(1'000'000)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
