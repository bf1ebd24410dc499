// Checks the window makes by itself against the loopback world, started as `norta --sites FILE`
// would be: at the start, on an interval (with a short tick and a clock the test moves), never
// while a run is going; what it tells afterwards (the status line, the notice and where its click
// leads, the unread count in the title), closing to the tray, and the settings dialog's group.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>

#include "article_list.h"
#include "db/database.h"
#include "db/source_runs.h"
#include "filter_bar.h"
#include "main_window.h"
#include "net/http_client.h"
#include "services/adapter_table.h"
#include "services/auto_check.h"
#include "services/auto_notice.h"
#include "services/catalogue.h"
#include "services/settings.h"
#include "startup.h"
#include "support/temp_dir.h"
#include "support/world.h"
#include "support_prompts.h"
#include "support_window.h"
#include "text/japan_time.h"
#include "tray.h"

using norta::gui::MainWindow;
namespace services = norta::services;

namespace {

// The window over a fresh store, its sites read from a file pointing at the world, the schedule
// looked at every 50 ms on a clock the test may move forward.
struct AutoWindow {
  norta::testing::World world;
  norta::testing::TempDir dir;
  norta::db::Store store{dir.path(), std::nullopt};
  norta::testing::ScriptedPrompts prompts;
  std::shared_ptr<std::atomic<int>> hours_ahead = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<MainWindow> window;

  AutoWindow() { norta::db::initialize_db(store); }

  // Only these sources are switched on: two are enough, and quicker.
  void only(std::initializer_list<const char*> ids) {
    for (const auto& entry : services::SOURCES) {
      bool on = false;
      for (const char* id : ids) on = on || entry.id == id;
      norta::db::set_app_state(store, services::source_enabled_key(entry.id),
                               on ? "true" : "false");
    }
  }

  MainWindow& open(bool tray = false) {
    const auto file = dir.path() / "sites.json";
    std::ofstream(file) << world.sites_json();
    norta::gui::MainWindowDeps deps{store, dir.path(), &prompts};
    deps.sites = norta::gui::sites_for(norta::gui::parse_start_options(
        {QStringLiteral("--sites"), QString::fromStdString(file.string())}));
    deps.adapters = services::default_adapters();
    deps.http_client_factory = [](const std::atomic<bool>* cancel,
                                  const norta::net::ProxySetting&) {
      return std::make_unique<norta::net::CurlHttpClient>(cancel);
    };
    deps.auto_check.first_look = std::chrono::milliseconds(50);
    deps.auto_check.tick = std::chrono::milliseconds(50);
    deps.auto_check.clock = [ahead = hours_ahead] {
      return std::chrono::system_clock::now() + std::chrono::hours(ahead->load());
    };
    deps.tray_available = tray;
    window = std::make_unique<MainWindow>(std::move(deps));
    return *window;
  }

  std::size_t runs_of(const char* id) const {
    return norta::db::fetch_source_runs(store, id).size();
  }
  QString status() const { return norta::testing::find<QLabel>(*window, "fetch_status")->text(); }
  bool running() const {
    return !norta::testing::find<QPushButton>(*window, "update_button")->isEnabled();
  }
};

}  // namespace

class AutoCheckTest final : public QObject {
  Q_OBJECT

 private slots:
  void start_mode_checks_with_nobody_clicking_and_off_does_not() {
    for (const char* mode : {"start", "off"}) {
      AutoWindow f;
      f.only({"caa", "jftc"});
      if (std::string(mode) == "start") {
        norta::db::set_app_state(f.store, services::AUTO_CHECK_MODE_KEY, mode);
      }
      MainWindow& w = f.open();
      w.show();
      if (std::string(mode) == "off") {
        QTest::qWait(500);  // ten looks at the schedule
        QCOMPARE(f.world.request_count(), std::size_t{0});
        QCOMPARE(norta::db::get_app_state(f.store, services::LAST_CHECKED_KEY),
                 std::string("未確認"));
        QCOMPARE(norta::db::get_app_state(f.store, services::AUTO_CHECK_LAST_ATTEMPT_KEY),
                 std::string());
        QCOMPARE(w.article_list()->shown_count(), std::int64_t{0});
        continue;
      }
      QTRY_VERIFY_WITH_TIMEOUT(f.status().startsWith(QStringLiteral("自動確認 ")), 30000);
      QVERIFY(w.article_list()->shown_count() > 0);
      QVERIFY(f.prompts.calls.empty());  // no box after an automatic check
      const auto counts = services::count_unread(f.store);
      QCOMPARE(f.status(), QStringLiteral("自動確認 %1：追加 %2 件")
                               .arg(f.status().mid(5, 5))
                               .arg(w.article_list()->shown_count()));
      QTRY_COMPARE(w.windowTitle(), QStringLiteral("Quorvix ノルタ（未読 %1）").arg(counts.unread));
      QCOMPARE(f.world.request_count(), std::size_t{2});

      // The notice: how many arrived, how many are 高, and the article its click selects.
      const auto& notice = w.tray()->last_notice();
      QVERIFY(notice.has_value());
      QCOMPARE(
          QString::fromStdString(notice->title),
          counts.unread_high > 0
              ? QStringLiteral("新着 %1 件（高 %2 件）").arg(counts.unread).arg(counts.unread_high)
              : QStringLiteral("新着 %1 件").arg(counts.unread));
      QVERIFY(notice->article_id.has_value());
      const auto noticed = norta::db::fetch_article(f.store, *notice->article_id);
      QVERIFY(noticed.has_value());
      QCOMPARE(noticed->title, notice->text);

      // A filter hides the article; the click clears it and selects the article.
      norta::testing::find<QComboBox>(w, "filter_status")
          ->setCurrentText(QStringLiteral("確認済み"));
      QVERIFY(!w.article_list()->is_listed(*notice->article_id));
      w.hide();
      w.tray()->activate_last_notice();
      QVERIFY(w.isVisible());
      QCOMPARE(w.article_list()->selected_id(), notice->article_id);
      QTRY_COMPARE(norta::testing::shown_in_pane(w), *notice->article_id);

      // Reading it takes one from the title's count.
      w.article_list()->change_selected_status(QStringLiteral("確認済み"));
      QTRY_COMPARE(w.windowTitle(),
                   QStringLiteral("Quorvix ノルタ（未読 %1）").arg(counts.unread - 1));
    }
  }

  void interval_mode_starts_again_by_itself_but_not_while_a_run_is_going() {
    AutoWindow f;
    f.only({"caa", "jftc"});
    norta::db::set_app_state(f.store, services::AUTO_CHECK_MODE_KEY, "interval");
    norta::db::set_app_state(f.store, services::AUTO_CHECK_HOURS_KEY, "1");
    f.world.set_latency(std::chrono::milliseconds(1500));
    MainWindow& w = f.open();
    QTRY_VERIFY_WITH_TIMEOUT(f.running(), 5000);
    const std::string first_attempt =
        norta::db::get_app_state(f.store, services::AUTO_CHECK_LAST_ATTEMPT_KEY);
    QVERIFY(!first_attempt.empty());

    // Two hours later by the clock the check is due, but the first run is still going: the
    // looks at the schedule start nothing.
    f.hours_ahead->store(2);
    QTest::qWait(400);
    QVERIFY(f.running());
    QCOMPARE(norta::db::get_app_state(f.store, services::AUTO_CHECK_LAST_ATTEMPT_KEY),
             first_attempt);
    QVERIFY(f.world.request_count() <= 2);

    // Once it has ended, the window starts the second run by itself.
    QTRY_VERIFY_WITH_TIMEOUT(f.runs_of("caa") == 2 && f.runs_of("jftc") == 2 && !f.running(),
                             30000);
    QVERIFY(norta::db::get_app_state(f.store, services::AUTO_CHECK_LAST_ATTEMPT_KEY) >
            first_attempt);
    QCOMPARE(f.world.max_in_flight("caa"), 1);
    // The last check is now an hour old by the moved clock, but the last attempt is not: no
    // third run.
    QTest::qWait(300);
    QCOMPARE(f.runs_of("caa"), std::size_t{2});
    QVERIFY(f.prompts.calls.empty());
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("Quorvix ノルタ（未読 ")));
  }

  void a_source_waiting_after_failures_is_left_out_and_told_once_as_failing() {
    AutoWindow f;
    f.only({"caa", "jftc"});
    norta::db::set_app_state(f.store, services::AUTO_CHECK_MODE_KEY, "start");
    // jftc failed three times in a row, the last an hour ago: it waits four hours more.
    for (int i = 3; i >= 1; --i) {
      norta::db::SourceRun run;
      run.source_id = "jftc";
      run.started_at =
          norta::text::japan_iso(std::chrono::system_clock::now() - std::chrono::hours(i));
      run.outcome = norta::db::OUTCOME_HTTP_STATUS;
      run.http_status = 503;
      run.error = "HTTP 503";
      norta::db::insert_source_run(f.store, run);
    }
    MainWindow& w = f.open();
    QTRY_VERIFY_WITH_TIMEOUT(f.status().startsWith(QStringLiteral("自動確認 ")), 30000);
    for (const auto& request : f.world.requests()) {
      QVERIFY2(request.path.find("/jftc") == std::string::npos, request.path.c_str());
    }
    QCOMPARE(f.runs_of("jftc"), std::size_t{3});
    // The failing source was told once, and the store remembers it for the next start.
    QCOMPARE(norta::db::get_app_state(f.store, services::AUTO_CHECK_FAILING_TOLD_KEY),
             std::string("jftc"));
    int failing_notices = 0;
    for (const auto& notice : w.tray()->notices()) {
      if (notice.article_id) continue;
      ++failing_notices;
      QVERIFY(QString::fromStdString(notice.text).startsWith(QStringLiteral("公正取引委員会 — ")));
    }
    QCOMPARE(failing_notices, 1);
  }

  void a_notice_about_sources_opens_the_health_window_and_one_about_articles_the_article() {
    norta::gui::Tray tray(QIcon(), false);
    QSignalSpy health(&tray, &norta::gui::Tray::health_notice_clicked);
    QSignalSpy article(&tray, &norta::gui::Tray::article_notice_clicked);
    tray.activate_last_notice();  // nothing told yet: nothing happens
    tray.notify({"取得できないソースがあります", "国税庁 — 3回続けて取得できませんでした", {}});
    tray.activate_last_notice();
    QCOMPARE(health.count(), 1);
    tray.notify({"新着 1 件（高 1 件）", "改正の施行", 42});
    tray.activate_last_notice();
    QCOMPARE(article.count(), 1);
    QCOMPARE(article.at(0).at(0).toLongLong(), 42);
    QVERIFY(!tray.available());
    tray.show_counts({12, 2});
    QCOMPARE(tray.tooltip(), QStringLiteral("Quorvix ノルタ（未読 12）\n未読の高 2 件"));
  }

  void closing_asks_once_to_stay_in_the_tray_and_quit_ends_it() {
    AutoWindow f;
    f.only({});
    // Checked a minute ago: nothing is due while the test closes the window.
    norta::db::set_app_state(f.store, services::LAST_CHECKED_KEY,
                             services::last_checked_text(std::chrono::system_clock::now()));
    norta::db::set_app_state(f.store, services::AUTO_CHECK_MODE_KEY, "interval");
    MainWindow& w = f.open(true);
    if (!w.tray()->available()) QSKIP("the platform made no tray icon");
    w.show();
    f.prompts.yes_no_answers = {true};
    QSignalSpy quit(&w, &MainWindow::quit_requested);
    QVERIFY(!w.close());  // stays, in the tray
    QVERIFY(!w.isVisible());
    QCOMPARE(f.prompts.count(QStringLiteral("ask_yes_no")), 1);
    QCOMPARE(norta::db::get_app_state(f.store, services::AUTO_CHECK_KEEP_IN_TRAY_KEY),
             std::string("true"));
    w.show_from_tray();
    QVERIFY(!w.close());
    QCOMPARE(f.prompts.count(QStringLiteral("ask_yes_no")), 1);  // remembered

    QCOMPARE(quit.count(), 0);
    emit w.tray()->quit_requested();
    QCOMPARE(quit.count(), 1);
  }

  void without_a_tray_or_with_checks_off_closing_closes() {
    for (const bool tray : {false, true}) {
      AutoWindow f;
      f.only({});
      if (!tray) norta::db::set_app_state(f.store, services::AUTO_CHECK_MODE_KEY, "interval");
      MainWindow& w = f.open(tray);
      w.show();
      QSignalSpy quit(&w, &MainWindow::quit_requested);
      QVERIFY(w.close());
      QCOMPARE(f.prompts.count(QStringLiteral("ask_yes_no")), 0);
      QCOMPARE(quit.count(), 1);  // closing ends the program, with or without a tray
    }
  }
};

QTEST_MAIN(AutoCheckTest)
#include "test_auto_check.moc"
