// The window's update run with the real adapters and HTTP client against the loopback world.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "article_list.h"
#include "db/database.h"
#include "main_window.h"
#include "services/adapter_table.h"
#include "services/error_messages.h"
#include "services/fetcher.h"
#include "startup.h"
#include "support/short_timeout_client.h"
#include "support/temp_dir.h"
#include "support/world.h"
#include "support_prompts.h"
#include "support_window.h"

using norta::gui::MainWindow;

namespace {

// The real client with short time-outs; owns what it wraps.
class WorldClient final : public norta::net::HttpClient {
 public:
  // curl_ is declared before shorter_, so it is fully built before shorter_ is handed it to wrap;
  // swapping the two field declarations would give shorter_ an unconstructed client.
  explicit WorldClient(const std::atomic<bool>* cancel)
      : curl_(cancel), shorter_(curl_, std::chrono::milliseconds(800)) {}
  norta::net::HttpResponse get(const norta::net::HttpRequest& request) override {
    return shorter_.get(request);
  }
  // Reports the wrapped client as usable from several threads at once, which the window relies on
  // when the sources fetch side by side.
  bool thread_safe() const override { return true; }

 private:
  norta::net::CurlHttpClient curl_;
  norta::testing::ShortTimeoutClient shorter_;
};

// Field order matters: store reads dir.path() so dir must come first, and window is declared last
// so it is destroyed before the store, prompts and world it refers to.
struct WorldWindow {
  norta::testing::World world;
  norta::testing::TempDir dir;
  norta::db::Store store{dir.path(), std::nullopt};
  norta::testing::ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;

  // Without an explicit table the window points at the loopback world's hosts; the factory ignores
  // the proxy setting and gives each client the run's cancel flag.
  MainWindow& open(std::optional<norta::sources::Sites> sites = std::nullopt) {
    norta::gui::MainWindowDeps deps{store, dir.path(), &prompts};
    deps.sites = sites ? *sites : world.sites();
    deps.adapters = norta::services::default_adapters();
    deps.http_client_factory = [](const std::atomic<bool>* cancel,
                                  const norta::net::ProxySetting&) {
      return std::make_unique<WorldClient>(cancel);
    };
    window = std::make_unique<MainWindow>(std::move(deps));
    return *window;
  }
};

// Collects every distinct text a label shows while the event loop runs.
class TextRecorder final : public QObject {
 public:
  explicit TextRecorder(QLabel* label) : label_(label) {
    // Polls every 5 ms and appends only when the text differs from the last entry, so repeated
    // polls add nothing and a text shown for less than one tick can be missed.
    connect(&timer_, &QTimer::timeout, this, [this] {
      const QString t = label_->text();
      if (seen.isEmpty() || seen.last() != t) seen.append(t);
    });
    timer_.start(5);
  }
  QStringList seen;

 private:
  QLabel* label_;
  QTimer timer_;
};

// For current 2, total 9 this yields 取得中：<short name>（2/9）, matching the window's progress label.
QString progress_text(int current, int total, const char* name) {
  return QStringLiteral("取得中：%1（%2/%3）")
      .arg(QString::fromStdString(norta::services::short_source_name(name)))
      .arg(current)
      .arg(total);
}

}  // namespace

class UpdateWorldTest final : public QObject {
  Q_OBJECT

 private slots:
  // norta --sites FILE: the window visits the hosts the file names, as the probe does; without
  // options the official sites stay, and a wrong command line is refused with a reason.
  void the_sites_option_points_the_window_at_other_hosts() {
    WorldWindow f;
    nlohmann::json table = nlohmann::json::object();
    // Each entry gets an extra trailing slash, so the later equality check shows that sites_for
    // brings file entries back to the world's origin form.
    for (const auto& [id, origin] : f.world.sites().origins) table[id] = origin + "/";
    const auto file = f.dir.path() / "sites.json";
    std::ofstream(file) << table.dump();
    const QString path = QString::fromStdString(file.string());

    using norta::gui::parse_start_options;
    using norta::gui::sites_for;
    // With no options the official site table is used unchanged.
    QCOMPARE(sites_for(parse_start_options({})).origins, norta::sources::default_sites().origins);
    // An option missing its value, or a misspelt option, is rejected while parsing, before any
    // file is read.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, parse_start_options({"--sites"}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, parse_start_options({"--site", path}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, parse_start_options({"--store"}));
    QCOMPARE(parse_start_options({"--store", "postgresql://yamada@127.0.0.1/norta"}).team_store,
             std::optional<std::string>("postgresql://yamada@127.0.0.1/norta"));
    // Giving only --sites leaves the team store unset.
    QVERIFY(!parse_start_options({"--sites", path}).team_store);
    // A missing file is only noticed when sites_for reads it, so parsing succeeds and the
    // runtime_error comes later.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             sites_for(parse_start_options({"--sites", path + ".missing"})));
    const norta::sources::Sites sites = sites_for(parse_start_options({"--sites", path}));
    QCOMPARE(sites.origins, f.world.sites().origins);

    MainWindow& w = f.open(sites);
    norta::testing::find<QPushButton>(w, "update_button")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        f.prompts.count(QStringLiteral("info")) + f.prompts.count(QStringLiteral("warning")) > 0,
        30000);
    // The world counts only requests that reach it, so nine proves every enabled source went to
    // the file's hosts.
    QCOMPARE(f.world.request_count(), std::size_t{9});
  }

  void a_run_against_the_world_fills_the_list() {
    WorldWindow f;
    // The sources fetch side by side; answers 80 ms apart in table order keep each progress
    // text long enough to see (and the last below the client's short time-out).
    int step = 0;
    for (const auto& entry : norta::services::SOURCES) {
      if (norta::services::DEFAULT_OFF_SOURCES.count(entry.id)) continue;
      // Latencies grow as 80, 160, … 720 ms for the nine enabled sources, keeping the slowest
      // below the client's 800 ms time-out.
      f.world.set_latency(entry.id, std::chrono::milliseconds(80) * ++step);
    }
    MainWindow& w = f.open();
    // Waiting for the startup status first means the recorder starts from settled text rather than
    // from the window's initial label.
    QTRY_VERIFY(norta::testing::find<QLabel>(w, "fetch_status")
                    ->text()
                    .startsWith(QStringLiteral("最終確認：")));
    TextRecorder status(norta::testing::find<QLabel>(w, "fetch_status"));

    norta::testing::find<QPushButton>(w, "update_button")->click();
    // The button is disabled right after the click, before any answer arrives.
    QVERIFY(!norta::testing::find<QPushButton>(w, "update_button")->isEnabled());
    norta::testing::find<QPushButton>(w, "update_button")
        ->click();  // a second press during the run starts nothing
    QTRY_VERIFY_WITH_TIMEOUT(
        f.prompts.count(QStringLiteral("info")) + f.prompts.count(QStringLiteral("warning")) > 0,
        30000);
    // Still nine after the second press, so that press sent no extra requests.
    QCOMPARE(f.world.request_count(), std::size_t{9});  // nine sources, one request each

    // Every source of the run was shown in order, numbered against the nine of the run.
    int position = 0;
    for (const auto& entry : norta::services::SOURCES) {
      if (norta::services::DEFAULT_OFF_SOURCES.count(entry.id)) continue;
      // Positions count only enabled sources, so they run 1 to 9 even when disabled sources sit
      // between them in the table.
      ++position;
      QVERIFY2(status.seen.contains(progress_text(position, 9, entry.name.c_str())),
               qPrintable(status.seen.join(u'|')));
    }

    const auto* box = f.prompts.last(QStringLiteral("info"));
    QVERIFY2(box, "a clean run ends with an information box");
    QCOMPARE(box->title, QStringLiteral("更新確認 — 完了"));
    QVERIFY(box->text.contains(QStringLiteral("✓")));
    QVERIFY(!box->text.contains(QStringLiteral("⚠")));

    QVERIFY(!w.article_list()->shown_count() == 0);
    // The same number appears as shown and total, since no filter is active after a fresh run.
    QVERIFY(
        norta::testing::find<QLabel>(w, "count")
            ->text()
            .startsWith(QStringLiteral("表示 %1件 / 全%1件").arg(w.article_list()->shown_count())));
    // The button label is restored only once the run finishes, so this waits for it.
    QTRY_COMPARE(norta::testing::find<QPushButton>(w, "update_button")->text(),
                 QStringLiteral("  更新確認  "));
    QVERIFY(norta::testing::find<QPushButton>(w, "update_button")->isEnabled());
    const std::string stored = norta::db::get_app_state(f.store, "last_checked");
    QCOMPARE(stored.size(), std::size_t{16});  // YYYY-MM-DD HH:MM
    // The label shows exactly the time written to the store.
    QCOMPARE(norta::testing::find<QLabel>(w, "last_check")->text(),
             QStringLiteral("最終確認：") + QString::fromStdString(stored));
  }

  void a_failing_source_is_explained_and_the_others_still_store() {
    WorldWindow f;
    // Only this source answers 403; the other eight answer normally.
    f.world.set_fault("jftc", norta::testing::Fault::http_403);
    MainWindow& w = f.open();
    norta::testing::find<QPushButton>(w, "update_button")->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.prompts.count(QStringLiteral("warning")) > 0, 30000);
    const auto* box = f.prompts.last(QStringLiteral("warning"));
    // The warning names the failing source by its display name.
    QVERIFY(box->text.contains(QStringLiteral("⚠ 公正取引委員会")));
    QVERIFY(
        !box->text.contains(QStringLiteral("HTTP 403")));  // the raw text never reaches the user
    // The status line counts eight successes against the one failure, showing the other sources
    // still ran and stored.
    QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
             QStringLiteral("一部失敗：8ソース成功 / 1ソース失敗"));
    QVERIFY(!w.article_list()->shown_count() == 0);
  }
};

// QTEST_MAIN creates the application object that the widgets, timers and event loop in these tests
// need.
QTEST_MAIN(UpdateWorldTest)
#include "test_update_world.moc"
