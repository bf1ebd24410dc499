// The article list under load, with 10,000, 100,000 and 1,000,000 stored articles: the start of
// the window up to its first paint, a reload after a filter change, a status change, a sort,
// and the resident memory after filters, sorts, a scroll through the list and a CSV export.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QScrollBar>
#include <QTreeView>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "article_list.h"
#include "article_list_model.h"
#include "csv_export.h"
#include "db/database.h"
#include "main_window.h"
#include "prompts.h"
#include "style.h"
#include "support/temp_dir.h"

namespace {

class SilentPrompts final : public norta::gui::Prompts {
 public:
  void info(QWidget*, const QString&, const QString&) override {}
  void warning(QWidget*, const QString&, const QString&) override {}
  void error(QWidget*, const QString&, const QString&) override {}
  bool ask_yes_no(QWidget*, const QString&, const QString&) override { return false; }
  QString save_file(QWidget*, const QString&, const QString&, const QStringList&) override {
    return save_path;
  }
  QString save_path;  // the export's file, or none (cancelled)
};

// A store of `count` articles shaped like real ones, some triaged and some with a memo.
struct Stored {
  norta::testing::TempDir dir;
  norta::db::Store store{dir.path(), std::nullopt};

  explicit Stored(int count) {
    norta::db::initialize_db(store);
    const char* sources[] = {"消費者庁", "公正取引委員会", "個人情報保護委員会", "経済産業省",
                             "法務省",   "国税庁",         "資源エネルギー庁",   "中小企業庁"};
    auto conn = norta::db::get_connection(store);
    conn.exec("BEGIN");
    auto insert = conn.prepare(
        "INSERT INTO articles (title, summary, source, published_date, url, category, "
        "importance, hit_keywords, hit_reason, expected_checks, status, user_memo, created_at, "
        "updated_at, source_type, external_id, fetched_at, deadline) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?)");
    const char* statuses[] = {"未読", "未読", "確認済み", "保留", "未読", "対応不要"};
    // As a run joins them. One article in eight hit only 会社法, which is switched off below:
    // those are out of scope, and the list hides them unless asked.
    const char* hit_keywords[] = {"景品表示法、下請法",     "会社法",    "個人情報保護法",
                                  "会社法、電子帳簿保存法", "下請法",    "フリーランス法",
                                  "労働基準法、会社法",     "景品表示法"};
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      insert.reset();
      insert.bind(1, "令和8年度の制度改正に関するお知らせ（第" + n +
                         "号）：事業者向けガイドラインの改訂と意見募集について");
      insert.bind(2,
                  "事業者向けガイドラインの改訂案が公表されました。施行時期と対象範囲、"
                  "事業者に求められる対応が示されています。詳細は公式サイトの資料を"
                  "ご確認ください。" +
                      n);
      insert.bind(3, sources[i % 8]);
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2024 + i % 3, 1 + i % 12, 1 + i % 28);
      insert.bind(4, std::string_view(date));
      insert.bind(5, "https://www.example.go.jp/press/2026/" + n + "/index.html");
      insert.bind(6, i % 3 == 0 ? "パブリックコメント" : "お知らせ");
      insert.bind(7, std::int64_t{1 + i % 3});
      insert.bind(8, std::string_view(hit_keywords[i % 8]));
      insert.bind(9, "監視キーワード「景品表示法」「下請法」に合致");
      insert.bind(10, norta::db::EXPECTED_CHECKS_DEFAULT);
      insert.bind(11, statuses[i % 6]);
      insert.bind(12, i % 10 == 0 ? "社内共有済み " + n : std::string());
      insert.bind(13, "2026-05-15T09:30:00").bind(14, "2026-05-15T09:30:00");
      insert.bind(15, i % 3 == 0 ? "パブコメ" : "省庁HTML");
      insert.bind(16, "2026-05-15T09:30:00");
      // The calls have deadlines spread over three years around now, some closed, some open.
      if (i % 3 == 0) {
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2025 + i % 3, 1 + i % 12, 1 + i % 28);
        insert.bind(17, std::string(date) + (i % 2 == 0 ? "T23:59:00" : "T17:00:00"));
      } else {
        insert.bind_null(17);
      }
      insert.run();
    }
    conn.exec("COMMIT");
    auto keywords = norta::db::fetch_keywords(store);
    for (auto& k : keywords) {
      if (k.text == "会社法") k.enabled = 0;
    }
    norta::db::save_keywords(store, keywords);
    // A second start indexes the rows written here for search, so the window's start below is
    // that of a store in everyday use.
    norta::db::initialize_db(store);
  }
};

Stored& stored(int count) {
  static std::map<int, std::unique_ptr<Stored>> cache;
  auto& slot = cache[count];
  if (!slot) slot = std::make_unique<Stored>(count);
  return *slot;
}

std::unique_ptr<norta::gui::MainWindow> open_window(Stored& s, SilentPrompts& prompts) {
  auto window = std::make_unique<norta::gui::MainWindow>(
      norta::gui::MainWindowDeps{s.store, s.dir.path(), &prompts});
  window->resize(1280, 780);
  window->show();
  return window;
}

// Resident memory of this process in MB.
double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

template <typename T>
T* child(const QWidget& w, const char* name) {
  return w.findChild<T*>(QLatin1String(name));
}

// From construction to the first painted window, the store's indexes built already.
void BM_LaunchToFirstPaint(benchmark::State& state) {
  Stored& s = stored(static_cast<int>(state.range(0)));
  SilentPrompts prompts;
  for (auto _ : state) {
    auto window = open_window(s, prompts);
    QApplication::processEvents();
    benchmark::DoNotOptimize(window->grab().size());
    state.PauseTiming();
    window.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LaunchToFirstPaint)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// A pick in the importance filter and back, each reload painted.
void BM_ReloadAfterFilterChange(benchmark::State& state) {
  Stored& s = stored(static_cast<int>(state.range(0)));
  SilentPrompts prompts;
  auto window = open_window(s, prompts);
  auto* importance = child<QComboBox>(*window, "filter_importance");
  auto* view = child<QTreeView>(*window, "article_list");
  int pick = 0;
  for (auto _ : state) {
    pick = pick == 0 ? 2 : 0;  // 中, then すべて
    importance->setCurrentIndex(pick);
    view->viewport()->repaint();
  }
  state.counters["rows"] = static_cast<double>(window->article_list()->shown_count());
}
BENCHMARK(BM_ReloadAfterFilterChange)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// Row 45 marked checked and unread by turns, painted.
void BM_StatusChange(benchmark::State& state) {
  Stored& s = stored(static_cast<int>(state.range(0)));
  SilentPrompts prompts;
  auto window = open_window(s, prompts);
  auto* view = child<QTreeView>(*window, "article_list");
  view->selectionModel()->select(view->model()->index(45, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  bool checked = false;
  for (auto _ : state) {
    checked = !checked;
    window->article_list()->change_selected_status(checked ? QStringLiteral("確認済み")
                                                           : QStringLiteral("未読"));
    view->viewport()->repaint();
  }
}
BENCHMARK(BM_StatusChange)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// A heading clicked: ascending and descending by turns, painted. For 締切: open calls first,
// then closed, then none, and reversed.
void sort_by_heading(benchmark::State& state, const char* column) {
  Stored& s = stored(static_cast<int>(state.range(0)));
  SilentPrompts prompts;
  auto window = open_window(s, prompts);
  auto* view = child<QTreeView>(*window, "article_list");
  for (auto _ : state) {
    window->article_list()->sort_by(column);
    view->viewport()->repaint();
  }
}
void BM_SortByTitle(benchmark::State& state) {
  sort_by_heading(state, "title");
}
void BM_SortByDeadline(benchmark::State& state) {
  sort_by_heading(state, "deadline");
}
void BM_SortByImportance(benchmark::State& state) {
  sort_by_heading(state, "importance");
}
void BM_SortByStatus(benchmark::State& state) {
  sort_by_heading(state, "status");
}
BENCHMARK(BM_SortByTitle)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByDeadline)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByImportance)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByStatus)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// 「募集中のみ」 switched on and off by turns, each a reload painted.
void BM_OpenOnlyToggle(benchmark::State& state) {
  Stored& s = stored(static_cast<int>(state.range(0)));
  SilentPrompts prompts;
  auto window = open_window(s, prompts);
  auto* view = child<QTreeView>(*window, "article_list");
  auto* open_only = child<QCheckBox>(*window, "open_only");
  for (auto _ : state) {
    open_only->toggle();
    view->viewport()->repaint();
  }
}
BENCHMARK(BM_OpenOnlyToggle)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// Resident memory after every filter value, sorts by each column, a scroll through the whole
// list and a CSV export of every article. One pass; the figure is the counter.
void BM_MemoryAfterUse(benchmark::State& state) {
  Stored& s = stored(static_cast<int>(state.range(0)));
  SilentPrompts prompts;
  for (auto _ : state) {
    auto window = open_window(s, prompts);
    QApplication::processEvents();
    auto* view = child<QTreeView>(*window, "article_list");
    for (const char* name : {"filter_status", "filter_importance", "filter_source_type"}) {
      auto* combo = child<QComboBox>(*window, name);
      for (int i = combo->count() - 1; i >= 0; --i) combo->setCurrentIndex(i);
    }
    for (const auto& column : norta::gui::ArticleListModel::COLUMNS) {
      window->article_list()->sort_by(column.id);
      view->viewport()->repaint();
    }
    QScrollBar* bar = view->verticalScrollBar();
    for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->maximum() / 200)) {
      bar->setValue(v);
      view->viewport()->repaint();
    }
    state.counters["rss_MB_before_export"] = resident_mb();
    // The export of every article of the last load, as the button does it.
    const QString path = QString::fromStdString((s.dir.path() / "export.csv").string());
    prompts.save_path = path;
    window->export_csv();
    prompts.save_path.clear();
    state.counters["export_MB"] = static_cast<double>(QFile(path).size()) / (1024.0 * 1024.0);
    state.counters["rss_MB"] = resident_mb();
    QFile::remove(path);
  }
}
BENCHMARK(BM_MemoryAfterUse)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  norta::gui::apply_application_style(norta::gui::main_window::COLORS);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
