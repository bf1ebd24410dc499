// CPU time of matching one run's worth of items (600) against the shipped seed keywords, and
// how that time splits between reading the keyword list from the store (done once per item,
// so that a keyword saved during a run applies to the items after it) and the matching itself.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "db/database.h"
#include "services/matcher.h"
#include "support/temp_dir.h"

namespace {

using norta::db::Keyword;
using norta::db::Store;

struct Item {
  std::string title;
  std::string summary;
  std::string category;
};

constexpr int ITEMS = 600;

// Titles and summaries shaped like the ministries' lists: about a third of them carry a seed
// keyword, some in full-width or half-width forms.
std::vector<Item> make_items() {
  const char* subjects[] = {"会社法施行規則", "個人情報保護法", "下請法",   "インボイス制度",
                            "電子帳簿保存法", "景品表示法",     "ＮＤＡ",   "ｺﾝﾌﾟﾗｲｱﾝｽ",
                            "水道事業",       "観光統計",       "道路整備", "農業白書"};
  const char* kinds[] = {"の一部改正について", "に関する意見募集", "に係る説明会のお知らせ",
                         "の公表", "に関するＱ＆Ａの更新"};
  const char* cats[] = {"企業法務", "個人情報・情報管理", "取引規制", "税務・会計",
                        "労務・社会保障"};
  std::vector<Item> items;
  for (int i = 0; i < ITEMS; ++i) {
    Item it;
    it.title = std::string("令和8年") + std::to_string(i % 12 + 1) + "月 " + subjects[i % 12] +
               kinds[i % 5];
    it.summary = "「" + it.title +
                 "」に関する公表情報です。改正内容・施行時期・事業者への影響を原典で確認して"
                 "ください。所管：" +
                 cats[i % 5] + "　締切：2026年6月30日";
    it.category = cats[(i / 3) % 5];
    items.push_back(std::move(it));
  }
  return items;
}

class SeededStore {
 public:
  SeededStore() { norta::db::initialize_db(store); }
  norta::testing::TempDir dir;
  Store store{dir.path(), std::nullopt};  // the built-in copy of data/initial_keywords.json
};

SeededStore& seeded() {
  static SeededStore s;
  return s;
}

// What the run does: the keyword list read from the store, then matched, for every item.
void BM_Match600Items(benchmark::State& state) {
  const auto items = make_items();
  const Store& store = seeded().store;
  std::size_t hits = 0;
  for (auto _ : state) {
    for (const Item& it : items) {
      hits += norta::services::match_keywords(store, it.title, it.summary, "", it.category).size();
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * ITEMS);
  state.counters["hits_per_run"] =
      static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.counters["keywords"] = static_cast<double>(norta::db::fetch_keywords(store).size());
}
BENCHMARK(BM_Match600Items)->Unit(benchmark::kMillisecond);

// Only the per-item store read: one connection, one query of the keyword table, 600 times.
void BM_ReadKeywords600Times(benchmark::State& state) {
  const Store& store = seeded().store;
  std::size_t rows = 0;
  for (auto _ : state) {
    for (int i = 0; i < ITEMS; ++i) rows += norta::db::fetch_keywords(store).size();
  }
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_ReadKeywords600Times)->Unit(benchmark::kMillisecond);

// Only the matching: normal forms and substring tests on a list read once.
void BM_MatchAgainstListRead(benchmark::State& state) {
  const auto items = make_items();
  const std::vector<Keyword> keywords = norta::db::fetch_keywords(seeded().store);
  std::size_t hits = 0;
  for (auto _ : state) {
    for (const Item& it : items) {
      hits += norta::services::detail::match_against(keywords, it.title, it.summary, it.category)
                  .size();
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_MatchAgainstListRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
