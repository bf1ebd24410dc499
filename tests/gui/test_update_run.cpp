// The update run in the window: the button, the progress of each source, the end of the run
// (stored time, reloaded list, report box) and closing the window in the middle of a run.
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "article_list.h"
#include "db/database.h"
#include "db/sqlite.h"
#include "main_window.h"
#include "services/fetcher.h"
#include "services/run_finish.h"
#include "services/run_report.h"
#include "services/source_health.h"
#include "services/sources/sites.h"
#include "support/temp_dir.h"
#include "support_prompts.h"
#include "support_window.h"
#include "text/japan_time.h"

using norta::gui::MainWindow;
using norta::services::Adapter;
using norta::services::AdapterOutput;
using norta::services::SourceEntry;
using norta::services::SourceResult;
using norta::sources::SourceItem;

namespace {

constexpr int RUN_TIMEOUT_MS = 5000;

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// Holds back the requests of gated sources until the test lets one through or the run's
// cancel flag is set, the way a slow transfer waits until the real client gives up. The sources
// fetch side by side, so each release lets through the next gated source in `order`, whichever
// asked first.
class Gate final {
 public:
  std::vector<std::string> order;  // the gated sources' ids, in the order of their releases

  void release() {
    const std::lock_guard lock(mutex_);
    ++permits_[order.at(released_++ % order.size())];
    changed_.notify_all();
  }
  // True when let through; false when cancelled, or after a long wait a working window never
  // causes (so a window that fails to cancel fails the test instead of hanging it).
  bool pass(const std::atomic<bool>* cancel, const std::string& id) {
    std::unique_lock lock(mutex_);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (permits_[id] == 0) {
      if ((cancel != nullptr && cancel->load()) || std::chrono::steady_clock::now() > give_up) {
        return false;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    --permits_[id];
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> permits_;
  std::size_t released_ = 0;
};

constexpr const char* GATE_PATH = "/gate/";

// Answers every request at once with an empty page, except the gate's, which waits.
class ScriptedHttpClient final : public norta::net::HttpClient {
 public:
  ScriptedHttpClient(Gate& gate, const std::atomic<bool>* cancel) : gate_(gate), cancel_(cancel) {}
  norta::net::HttpResponse get(const norta::net::HttpRequest& request) override {
    norta::net::HttpResponse response;
    const auto gated = request.url.find(GATE_PATH);
    if (gated != std::string::npos &&
        !gate_.pass(cancel_, request.url.substr(gated + std::string(GATE_PATH).size()))) {
      response.failure = norta::net::FailureKind::other;
      response.description = "cancelled";
      return response;
    }
    response.status = 200;
    return response;
  }
  bool thread_safe() const override { return true; }

 private:
  Gate& gate_;
  const std::atomic<bool>* cancel_;
};

SourceItem item(const std::string& url, const std::string& title, const std::string& source) {
  SourceItem i;
  i.title = title;
  i.summary = title + "について";
  i.source = source;
  i.published_date = "2026-05-14";
  i.url = url;
  i.category = "お知らせ";
  i.source_type = "省庁HTML";
  return i;
}

// Items of the personal information commission: one hits a seeded keyword, one misses all.
const std::vector<SourceItem> PPC_ITEMS = {
    item("https://ppc.example/a", "個人情報保護法ガイドラインの一部改正", "個人情報保護委員会"),
    item("https://ppc.example/b", "庁舎見学のご案内", "テスト局"),
};
const std::vector<SourceItem> CAA_ITEMS = {
    item("https://caa.example/a", "景品表示法に基づく措置命令", "消費者庁"),
};
const std::vector<SourceItem> MISSING_ITEMS = {
    item("https://ppc.example/c", "庁舎見学のご案内", "テスト局"),
};

Adapter returning(std::vector<SourceItem> items) {
  return [items](const SourceEntry&, int, norta::net::HttpClient&, const norta::sources::Sites&) {
    return AdapterOutput{items, {}, {}};
  };
}

Adapter failing(std::string error) {
  return [error](const SourceEntry&, int, norta::net::HttpClient&, const norta::sources::Sites&) {
    return AdapterOutput{{}, {}, error};
  };
}

Adapter throwing(std::string message) {
  return [message](const SourceEntry&, int, norta::net::HttpClient&,
                   const norta::sources::Sites&) -> AdapterOutput {
    throw std::runtime_error(message);
  };
}

// Waits at the gate first (through the HTTP client, as a real adapter waits for its page).
// `finished` tells whether the call has returned.
Adapter gated(Adapter inner, std::shared_ptr<std::atomic<bool>> finished = nullptr) {
  return [inner, finished](const SourceEntry& entry, int max_items, norta::net::HttpClient& http,
                           const norta::sources::Sites& sites) {
    AdapterOutput out;
    const norta::net::HttpResponse r =
        http.get({sites.origin(entry.id) + GATE_PATH + entry.id, {}});
    out = r.ok() ? inner(entry, max_items, http, sites) : AdapterOutput{{}, {}, r.description};
    if (finished) *finished = true;
    return out;
  };
}

// Counts its calls, on whatever thread the run uses.
Adapter counted(Adapter inner, std::shared_ptr<std::atomic<int>> calls) {
  return [inner, calls](const SourceEntry& entry, int max_items, norta::net::HttpClient& http,
                        const norta::sources::Sites& sites) {
    ++*calls;
    return inner(entry, max_items, http, sites);
  };
}

// A host of its own for each source (nothing listens there: the HTTP client is a fake).
std::string test_origin(const std::string& id) {
  int port = 9000;
  for (const auto& [known, origin] : norta::sources::default_sites().origins) {
    if (known == id) break;
    ++port;
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

SourceResult result(const std::string& name, int fetched, int matched, int added, int skipped,
                    const std::string& error = {}, const std::string& site_url = {}) {
  SourceResult r;
  r.source_name = name;
  r.source_type = "省庁HTML";
  r.fetched_count = fetched;
  r.matched_count = matched;
  r.added_count = added;
  r.skipped_count = skipped;
  r.error_message = error;
  r.site_url = site_url;
  return r;
}

// A window over a fresh store whose run uses the fake adapters and HTTP client.
// A report's text as the box shows it: with what the sources' history says of them above the
// per-source lines.
QString shown_text(const norta::db::Store& store, const norta::services::RunReport& report) {
  const std::string section = norta::services::health_section(norta::services::assess_sources(
      store, norta::text::japan_iso(std::chrono::system_clock::now()).substr(0, 10)));
  return QString::fromStdString(
      norta::services::with_health_section(report.text, report.detail, section));
}

struct RunFixture {
  norta::testing::TempDir dir;
  norta::db::Store store{dir.path(), std::nullopt};
  norta::testing::ScriptedPrompts prompts;
  Gate gate;
  norta::services::AdapterTable adapters;
  std::atomic<int> clients_made{0};
  bool with_http = true;
  std::unique_ptr<MainWindow> window;

  RunFixture() { norta::db::initialize_db(store); }

  // Switches on exactly the sources named, every other one off.
  void switch_on(const std::set<std::string>& ids) {
    for (const SourceEntry& e : norta::services::SOURCES) {
      norta::db::set_app_state(store, "source_enabled." + e.id, ids.count(e.id) ? "true" : "false");
    }
  }

  MainWindow& open() {
    norta::gui::MainWindowDeps deps{store, dir.path(), &prompts};
    // A host of its own for each source, as the real sites have: a gated source holds its
    // own host only.
    deps.sites = norta::sources::default_sites();
    for (auto& [id, origin] : deps.sites.origins) origin = test_origin(id);
    deps.adapters = adapters;
    if (with_http) {
      deps.http_client_factory = [this](const std::atomic<bool>* cancel,
                                        const norta::net::ProxySetting&) {
        ++clients_made;
        return std::make_unique<ScriptedHttpClient>(gate, cancel);
      };
    }
    window = std::make_unique<MainWindow>(std::move(deps));
    return *window;
  }

  std::string last_checked() const { return norta::db::get_app_state(store, "last_checked"); }
  // The time of the run just ended: the last check when some source answered, else the failed
  // check noted beside it.
  std::string run_time() const {
    const std::string failed = norta::db::get_app_state(store, "last_failed_check");
    return failed.empty() ? last_checked() : failed;
  }
  // What the header and the idle toolbar show after "最終確認：".
  QString shown_last_check() const {
    return QString::fromStdString(norta::services::stored_last_check_display(store));
  }
};

bool wait_for_end(MainWindow& w) {
  return QTest::qWaitFor(
      [&] { return norta::testing::find<QPushButton>(w, "update_button")->isEnabled(); },
      RUN_TIMEOUT_MS);
}

const QRegularExpression TIME_PATTERN(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$"));

}  // namespace

class UpdateRunTest final : public QObject {
  Q_OBJECT

 private slots:
  void a_run_shows_each_source_and_ends_with_its_report() {
    RunFixture f;
    f.switch_on({"ppc", "caa"});
    f.adapters["ppc"] = gated(returning(PPC_ITEMS));
    f.adapters["caa"] = gated(returning(CAA_ITEMS));
    f.gate.order = {"ppc", "caa"};
    MainWindow& w = f.open();

    norta::testing::find<QPushButton>(w, "update_button")->click();
    // Before any step of the worker arrives.
    QVERIFY(!norta::testing::find<QPushButton>(w, "update_button")->isEnabled());
    QCOMPARE(norta::testing::find<QPushButton>(w, "update_button")->text(),
             QStringLiteral("取得中…"));
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(), QStringLiteral("取得中…"));
    QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(), QStringLiteral("取得中…"));
    QCOMPARE(norta::testing::find<QLabel>(w, "progress_text")->text(), QStringLiteral("取得中..."));
    QVERIFY(!norta::testing::find<QWidget>(w, "progress_box")->isHidden());
    // A busy bar until the first source is done.
    QCOMPARE(norta::testing::find<QProgressBar>(w, "progress_bar")->maximum(), 0);

    QTRY_COMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
                 QStringLiteral("取得中：個人情報委（1/2）"));
    QCOMPARE(norta::testing::find<QLabel>(w, "progress_text")->text(),
             QStringLiteral("取得中：個人情報委（1/2）"));
    QCOMPARE(norta::testing::find<QProgressBar>(w, "progress_bar")->maximum(), 0);

    // A second press, by the button or otherwise, starts nothing while the first run lives.
    norta::testing::find<QPushButton>(w, "update_button")->click();
    w.check_update();
    QCOMPARE(f.clients_made.load(), 1);

    f.gate.release();
    QTRY_COMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
                 QStringLiteral("取得中：消費者庁（2/2）"));
    QCOMPARE(norta::testing::find<QProgressBar>(w, "progress_bar")->value(), 50);
    QVERIFY(!norta::testing::find<QPushButton>(w, "update_button")->isEnabled());

    f.gate.release();
    QVERIFY(wait_for_end(w));
    const std::string now = f.last_checked();
    QVERIFY2(TIME_PATTERN.match(qs(now)).hasMatch(), now.c_str());
    QCOMPARE(norta::testing::find<QLabel>(w, "last_check")->text(),
             QStringLiteral("最終確認：") + qs(now));
    QCOMPARE(norta::testing::find<QPushButton>(w, "update_button")->text(),
             QStringLiteral("  更新確認  "));
    QCOMPARE(norta::testing::find<QProgressBar>(w, "progress_bar")->value(), 100);
    QCOMPARE(norta::testing::find<QLabel>(w, "progress_text")->text(), QStringLiteral("取得完了"));
    QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
             QStringLiteral("取得完了：新規2件"));
    QCOMPARE(static_cast<int>(w.article_list()->shown_count()), 2);
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 2件 / 全2件（未読 2件 / 全未読 2件）"));

    QCOMPARE(f.prompts.calls.size(), std::size_t{1});
    const auto& box = f.prompts.calls.back();
    QCOMPARE(box.kind, QStringLiteral("info"));
    QCOMPARE(box.title, QStringLiteral("更新確認 — 完了"));
    const auto report = norta::services::build_run_report(
        {result("個人情報保護委員会", 2, 1, 1, 0), result("消費者庁", 1, 1, 1, 0)}, "", now);
    // Above the per-source lines, what the sources' history says of them.
    const std::string section = norta::services::health_section(norta::services::assess_sources(
        f.store, norta::text::japan_iso(std::chrono::system_clock::now()).substr(0, 10)));
    QCOMPARE(box.text,
             qs(norta::services::with_health_section(report.text, report.detail, section)));

    QCOMPARE(norta::testing::find<QTimer>(w, "hide_progress_timer")->interval(), 1500);
    QCOMPARE(norta::testing::find<QTimer>(w, "restore_idle_timer")->interval(), 5000);
    QVERIFY(norta::testing::find<QTimer>(w, "hide_progress_timer")->isActive() &&
            norta::testing::find<QTimer>(w, "restore_idle_timer")->isActive());

    // A new run at once: the last run's timers must not hide its bar or replace its texts.
    norta::testing::find<QPushButton>(w, "update_button")->click();
    QVERIFY(!norta::testing::find<QTimer>(w, "hide_progress_timer")->isActive() &&
            !norta::testing::find<QTimer>(w, "restore_idle_timer")->isActive());
    f.gate.release();
    f.gate.release();
    QVERIFY(wait_for_end(w));
    QCOMPARE(f.clients_made.load(), 2);
    const auto& again = f.prompts.calls.back();
    QCOMPARE(again.kind, QStringLiteral("info"));
    QCOMPARE(again.title, QStringLiteral("更新確認 — 新着なし"));
    QCOMPARE(again.text, shown_text(f.store, norta::services::build_run_report(
                                                 {result("個人情報保護委員会", 2, 1, 0, 1),
                                                  result("消費者庁", 1, 1, 0, 1)},
                                                 "", f.last_checked())));
    QCOMPARE(static_cast<int>(w.article_list()->shown_count()), 2);

    // 1.5 s later the bar and its text leave; the success text then returns to the time.
    QTRY_VERIFY_WITH_TIMEOUT(norta::testing::find<QWidget>(w, "progress_box")->isHidden(), 3000);
    w.restore_idle_status();
    QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
             QStringLiteral("最終確認：") + qs(f.last_checked()));
  }

  void every_outcome_gets_its_texts_and_box() {
    struct Case {
      const char* name;
      std::set<std::string> on;
      std::function<void(norta::services::AdapterTable&)> adapters;
      std::vector<SourceResult> expected;
      QString box;
      QString progress;
      QString status;     // "%1" stands for the new time
      bool status_stays;  // a failure outcome survives the idle timer
      int rows;
    };
    const std::vector<Case> cases = {
        {"some sources failed",
         {"ppc", "jftc", "caa"},
         [](auto& a) {
           a["ppc"] = returning(PPC_ITEMS);
           a["jftc"] = failing("HTTP 503");
           a["caa"] = throwing("接続処理が異常終了");
         },
         {result("個人情報保護委員会", 2, 1, 1, 0),
          result("公正取引委員会", 0, 0, 0, 0, "HTTP 503"),
          result("消費者庁", 0, 0, 0, 0, "runtime_error: 接続処理が異常終了")},
         "warning",
         "一部取得失敗",
         "一部失敗：1ソース成功 / 2ソース失敗",
         true,
         1},
        {"every source failed",
         {"jftc", "moj"},
         [](auto& a) {
           a["jftc"] = failing("HTTP 404");
           a["moj"] = failing("read timed out");
         },
         {result("公正取引委員会", 0, 0, 0, 0, "HTTP 404", test_origin("jftc") + "/"),
          result("法務省", 0, 0, 0, 0, "read timed out")},
         "warning",
         "取得失敗",
         "取得失敗",
         true,
         0},
        {"no source switched on", {}, [](auto&) {}, {}, "info", "完了", "最終確認：%1", false, 0},
        {"nothing matched",
         {"ppc"},
         [](auto& a) { a["ppc"] = returning(MISSING_ITEMS); },
         {result("個人情報保護委員会", 1, 0, 0, 0)},
         "info",
         "取得完了",
         "取得完了：新規0件",
         false,
         0},
    };
    for (const Case& c : cases) {
      RunFixture f;
      f.switch_on(c.on);
      c.adapters(f.adapters);
      MainWindow& w = f.open();
      norta::testing::find<QPushButton>(w, "update_button")->click();
      QVERIFY2(wait_for_end(w), c.name);
      // A run in which no source answered leaves the last check and notes its own time.
      const bool answered = std::any_of(c.expected.begin(), c.expected.end(),
                                        [](const auto& r) { return r.error_message.empty(); });
      const std::string now = f.run_time();
      QVERIFY2(TIME_PATTERN.match(qs(now)).hasMatch(), c.name);
      const QString shown = f.shown_last_check();
      // After a run in which some sources failed and others answered, it says so.
      const bool some_failed = std::any_of(c.expected.begin(), c.expected.end(),
                                           [](const auto& r) { return !r.error_message.empty(); });
      QCOMPARE(shown, answered
                          ? qs(now) + (some_failed ? QStringLiteral("（一部失敗）") : QString())
                          : QStringLiteral("未確認（%1 の確認は失敗）").arg(qs(now.substr(11))));
      QCOMPARE(norta::testing::find<QLabel>(w, "last_check")->text(),
               QStringLiteral("最終確認：") + shown);
      QCOMPARE(norta::testing::find<QPushButton>(w, "update_button")->text(),
               QStringLiteral("  更新確認  "));
      QCOMPARE(norta::testing::find<QLabel>(w, "progress_text")->text(), c.progress);
      const QString status =
          c.status.contains(QStringLiteral("%1")) ? c.status.arg(shown) : c.status;
      QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(), status);
      QCOMPARE(static_cast<int>(w.article_list()->shown_count()), c.rows);

      QVERIFY2(f.prompts.calls.size() == 1, c.name);
      const auto report = norta::services::build_run_report(c.expected, "", now);
      QCOMPARE(f.prompts.calls[0].kind, c.box);
      QCOMPARE(f.prompts.calls[0].title, qs(report.title));
      QCOMPARE(f.prompts.calls[0].text, shown_text(f.store, report));

      w.restore_idle_status();
      QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
               c.status_stays ? status : QStringLiteral("最終確認：") + shown);
    }
  }

  void a_fatal_failure_is_reported_with_its_text() {
    struct Case {
      const char* name;
      bool with_http;
      std::function<void(RunFixture&)> break_store;  // after the window opened
      QString fatal;
    };
    const std::vector<Case> cases = {
        {"settings cannot be read", true,
         [](RunFixture& f) {
           // Reading a source switch now fails inside the engine, while last_checked can still
           // be read and written.
           norta::db::get_connection(f.store).exec(
               "ALTER TABLE app_state RENAME TO app_state_kept;"
               "CREATE VIEW app_state AS SELECT key, CASE WHEN key LIKE 'source_enabled.%' "
               "THEN json('{') ELSE value END AS value FROM app_state_kept;"
               "CREATE TRIGGER app_state_write INSTEAD OF INSERT ON app_state BEGIN "
               "INSERT OR REPLACE INTO app_state_kept VALUES (NEW.key, NEW.value); END;");
         },
         QStringLiteral("DatabaseError: malformed JSON")},
        {"no HTTP client to fetch with", false, [](RunFixture&) {},
         QStringLiteral("logic_error: 通信クライアントが設定されていません")},
    };
    for (const Case& c : cases) {
      RunFixture f;
      f.switch_on({"ppc"});
      f.adapters["ppc"] = returning(PPC_ITEMS);
      f.with_http = c.with_http;
      MainWindow& w = f.open();
      c.break_store(f);
      norta::testing::find<QPushButton>(w, "update_button")->click();
      QVERIFY2(wait_for_end(w), c.name);

      // A run ended by a failure is no check: the header notes it beside the last one.
      const std::string now = f.run_time();
      QVERIFY2(TIME_PATTERN.match(qs(now)).hasMatch(), c.name);
      QCOMPARE(f.last_checked(), std::string("未確認"));
      QCOMPARE(norta::testing::find<QLabel>(w, "last_check")->text(),
               QStringLiteral("最終確認：未確認（%1 の確認は失敗）").arg(qs(now.substr(11))));
      QCOMPARE(norta::testing::find<QLabel>(w, "progress_text")->text(),
               QStringLiteral("取得失敗"));
      QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(), QStringLiteral("取得失敗"));
      QCOMPARE(norta::testing::find<QPushButton>(w, "update_button")->text(),
               QStringLiteral("  更新確認  "));
      QVERIFY2(f.prompts.calls.size() == 1, c.name);
      QCOMPARE(f.prompts.calls[0].kind, QStringLiteral("error"));
      QCOMPARE(f.prompts.calls[0].title, QStringLiteral("更新確認 — 致命的エラー"));
      QCOMPARE(f.prompts.calls[0].text,
               QStringLiteral("⚠ 取得処理で予期せぬエラーが発生しました。\n\n") + c.fatal);
      QCOMPARE(f.prompts.calls[0].text,
               qs(norta::services::build_run_report({}, c.fatal.toStdString(), now).text));
      QCOMPARE(static_cast<int>(w.article_list()->shown_count()), 0);
      w.restore_idle_status();
      QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(), QStringLiteral("取得失敗"));
    }
  }

  void closing_during_a_run_cancels_it_at_once() {
    for (const bool destroy : {false, true}) {
      RunFixture f;
      f.switch_on({"ppc", "caa"});
      auto finished = std::make_shared<std::atomic<bool>>(false);
      auto next_calls = std::make_shared<std::atomic<int>>(0);
      f.adapters["ppc"] = gated(returning(PPC_ITEMS), finished);  // never released
      f.adapters["caa"] = counted(returning(CAA_ITEMS), next_calls);
      MainWindow& w = f.open();
      w.show();
      norta::testing::find<QPushButton>(w, "update_button")->click();
      QTRY_COMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
                   QStringLiteral("取得中：個人情報委（1/2）"));
      // The sources fetch side by side: the second has its answer while the first waits.
      QTRY_COMPARE(next_calls->load(), 1);

      QElapsedTimer clock;
      clock.start();
      if (destroy) {
        f.window.reset();
      } else {
        QVERIFY(w.close());
      }
      const qint64 took = clock.elapsed();
      QVERIFY2(took < 3000, qPrintable(QStringLiteral("closing took %1 ms").arg(took)));
      // The worker has returned before the window let go of it, and the run stopped there.
      QVERIFY(finished->load());

      // Whatever the worker posted last arrives now, or is dropped with the window.
      QTest::qWait(100);
      QVERIFY(f.prompts.calls.empty());
      QCOMPARE(f.last_checked(), std::string(norta::db::NOT_CHECKED_YET));
      if (!destroy) {
        QVERIFY(norta::testing::find<QPushButton>(w, "update_button")->isEnabled());
        QVERIFY(norta::testing::find<QWidget>(w, "progress_box")->isHidden());
      }
    }
  }

  // Another program locks the store while the run stores a source: closing the window ends the
  // run's wait for the store, and the window's own writes, at once.
  void closing_while_another_program_locks_the_store_does_not_wait() {
    RunFixture f;
    f.switch_on({"ppc"});
    auto locker = std::make_shared<std::optional<norta::db::Connection>>();
    auto locked = std::make_shared<std::atomic<bool>>(false);
    const norta::db::Store store = f.store;
    f.adapters["ppc"] = [store, locker, locked](const SourceEntry&, int, norta::net::HttpClient&,
                                                const norta::sources::Sites&) {
      // After the run read its settings and keywords, before it stores.
      locker->emplace(norta::db::get_db_path(store));
      (*locker)->exec("BEGIN EXCLUSIVE");
      *locked = true;
      return AdapterOutput{PPC_ITEMS, {}, {}};
    };
    MainWindow& w = f.open();
    w.show();
    norta::testing::find<QPushButton>(w, "update_button")->click();
    QTRY_VERIFY(locked->load());
    QTest::qWait(300);  // the run now waits for the store

    QElapsedTimer clock;
    clock.start();
    QVERIFY(w.close());
    const qint64 took = clock.elapsed();
    QVERIFY2(took < 2000, qPrintable(QStringLiteral("closing took %1 ms").arg(took)));
    locker->reset();
    QVERIFY(f.prompts.calls.empty());
  }

  void the_stop_button_ends_a_run_and_keeps_the_sources_done() {
    RunFixture f;
    f.switch_on({"ppc", "caa"});
    norta::db::set_app_state(f.store, "last_checked", "2026-05-01 09:00");
    f.adapters["ppc"] = returning(PPC_ITEMS);
    f.adapters["caa"] = gated(returning(CAA_ITEMS));  // never released
    f.gate.order = {"caa"};
    MainWindow& w = f.open();
    auto* stop = norta::testing::find<QPushButton>(w, "stop_button");
    QCOMPARE(stop->text(), QStringLiteral("中止"));
    QVERIFY(!stop->isEnabled());  // only during a run

    norta::testing::find<QPushButton>(w, "update_button")->click();
    QVERIFY(stop->isEnabled());
    QTRY_COMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
                 QStringLiteral("取得中：消費者庁（2/2）"));
    QElapsedTimer clock;
    clock.start();
    stop->click();
    QVERIFY(!stop->isEnabled());
    QVERIFY(wait_for_end(w));
    QVERIFY2(clock.elapsed() < 3000, "the run did not end soon after the stop");

    QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
             QStringLiteral("中止しました"));
    QVERIFY(norta::testing::find<QWidget>(w, "progress_box")->isHidden());
    QVERIFY(!stop->isEnabled());
    // The stop is no check: the time of the last one stays.
    QCOMPARE(f.last_checked(), std::string("2026-05-01 09:00"));
    QCOMPARE(norta::testing::find<QLabel>(w, "last_check")->text(),
             QStringLiteral("最終確認：2026-05-01 09:00"));
    // What the finished source found is stored and listed.
    QCOMPARE(static_cast<int>(w.article_list()->shown_count()), 1);

    QCOMPARE(f.prompts.calls.size(), std::size_t{1});
    const auto& box = f.prompts.calls.back();
    QCOMPARE(box.kind, QStringLiteral("info"));
    QCOMPARE(box.title, QStringLiteral("更新確認 — 中止"));
    QCOMPARE(
        box.text,
        qs(norta::services::build_stopped_report({result("個人情報保護委員会", 2, 1, 1, 0)}).text));
    QVERIFY(box.text.startsWith(QStringLiteral("中止しました。")));
    QVERIFY(!box.text.contains(QStringLiteral("消費者庁")));

    // The next run starts as usual.
    norta::testing::find<QPushButton>(w, "update_button")->click();
    QVERIFY(stop->isEnabled());
    f.gate.release();
    QVERIFY(wait_for_end(w));
    QVERIFY(f.last_checked() != "2026-05-01 09:00");
  }
};

QTEST_MAIN(UpdateRunTest)
#include "test_update_run.moc"
