// The article list under load: a reload of 10,000 and 100,000 stored articles (store read and
// model reset), its two halves on their own, and a sort of 100,000 rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "article_list_model.h"
#include "db/database.h"
#include "main_window.h"
#include "prompts.h"
#include "support/temp_dir.h"

namespace {

class SilentPrompts final : public norta::gui::Prompts {
 public:
  void info(QWidget*, const QString&, const QString&) override {}
  void warning(QWidget*, const QString&, const QString&) override {}
  void error(QWidget*, const QString&, const QString&) override {}
  bool ask_yes_no(QWidget*, const QString&, const QString&) override { return false; }
  QString save_file(QWidget*, const QString&, const QString&, const QStringList&) override {
    return {};
  }
};

// A store of `count` articles shaped like real ones, and a window over it.
struct Loaded {
  norta::testing::TempDir dir;
  norta::db::Store store{dir.path(), std::nullopt};
  SilentPrompts prompts;
  std::unique_ptr<norta::gui::MainWindow> window;

  explicit Loaded(int count) {
    norta::db::initialize_db(store);
    const char* sources[] = {"消費者庁", "公正取引委員会", "個人情報保護委員会", "経済産業省",
                             "法務省",   "国税庁",         "資源エネルギー庁",   "中小企業庁"};
    std::vector<norta::db::NewArticle> batch;
    for (int i = 0; i < count; ++i) {
      norta::db::NewArticle a;
      a.url = "https://www.example.go.jp/press/2026/" + std::to_string(i) + "/index.html";
      a.title = "令和8年度の制度改正に関するお知らせ（第" + std::to_string(i) +
                "号）：事業者向けガイドラインの改訂と意見募集について";
      a.summary = std::string(
                      "事業者向けガイドラインの改訂案が公表されました。施行時期と対象範囲、"
                      "事業者に求められる対応が示されています。詳細は公式サイトの資料を"
                      "ご確認ください。") +
                  std::to_string(i);
      a.source = sources[i % 8];
      a.published_date = "2026-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) +
                         "-" + std::to_string(10 + i % 18);
      a.category = i % 3 == 0 ? "パブリックコメント" : "お知らせ";
      a.importance = 1 + i % 3;
      a.hit_keywords = "景品表示法, 下請法, 個人情報保護法";
      a.hit_reason = "監視キーワード「景品表示法」「下請法」に合致";
      a.source_type = i % 3 == 0 ? "パブコメ" : "省庁HTML";
      batch.push_back(std::move(a));
      if (batch.size() == 2000) {
        norta::db::upsert_articles(store, batch);
        batch.clear();
      }
    }
    norta::db::upsert_articles(store, batch);
    // Some of them triaged, in one statement.
    norta::db::get_connection(store).exec(
        "UPDATE articles SET status = CASE id % 4 WHEN 1 THEN '確認済み' WHEN 2 THEN '保留' "
        "WHEN 3 THEN '対応不要' ELSE '未読' END WHERE id % 3 = 0");
    window = std::make_unique<norta::gui::MainWindow>(
        norta::gui::MainWindowDeps{store, dir.path(), &prompts});
    window->resize(1280, 780);
    window->show();
    QApplication::processEvents();
  }
};

Loaded& loaded(int count) {
  static std::map<int, std::unique_ptr<Loaded>> cache;
  auto& slot = cache[count];
  if (!slot) slot = std::make_unique<Loaded>(count);
  return *slot;
}

void BM_LoadArticles(benchmark::State& state) {
  Loaded& l = loaded(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    l.window->_load_articles();
    benchmark::DoNotOptimize(l.window->_articles->size());
  }
  state.counters["rows"] = static_cast<double>(l.window->_articles->size());
}
BENCHMARK(BM_LoadArticles)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same reload followed by the view's own layout and paint, as the user sees it.
void BM_LoadArticlesAndPaint(benchmark::State& state) {
  Loaded& l = loaded(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    l.window->_load_articles();
    l.window->_tree->viewport()->repaint();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_LoadArticlesAndPaint)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_StoreReadOnly(benchmark::State& state) {
  Loaded& l = loaded(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(norta::db::fetch_articles(l.store).size());
}
BENCHMARK(BM_StoreReadOnly)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The engine's share of the read: the same query, stepped through without reading a column.
void BM_StoreStepOnly(benchmark::State& state) {
  Loaded& l = loaded(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto conn = norta::db::get_connection(l.store);
    auto s = conn.prepare("SELECT * FROM articles ORDER BY importance DESC, published_date DESC");
    int rows = 0;
    while (s.step()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_StoreStepOnly)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ModelResetOnly(benchmark::State& state) {
  Loaded& l = loaded(static_cast<int>(state.range(0)));
  for (auto _ : state) l.window->_model->set_articles(l.window->_articles);
}
BENCHMARK(BM_ModelResetOnly)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_SortRows(benchmark::State& state) {
  Loaded& l = loaded(static_cast<int>(state.range(0)));
  const char* column = state.range(1) == 0 ? "title" : "importance";
  for (auto _ : state) l.window->_sort_by(column);
}
BENCHMARK(BM_SortRows)->Args({100'000, 0})->Args({100'000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
