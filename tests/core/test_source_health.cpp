// Each source's health read from its run history: the rules over hand-made histories, then
// whole runs against the loopback world whose pages collapse, fail, go quiet or fall back, and
// conditional requests answered 304.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/database.h"
#include "db/source_runs.h"
#include "net/http_client.h"
#include "services/adapter_table.h"
#include "services/catalogue.h"
#include "services/fetcher.h"
#include "services/run_finish.h"
#include "services/run_report.h"
#include "services/settings.h"
#include "services/source_health.h"
#include "support/fixtures.h"
#include "support/nta_page.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace norta::services {
namespace {

using testing::Fault;
using testing::World;

// Passed as today's date to the assessments below, so a newest item on 2026-05-28 is only four
// days old and stays short of the fourteen-day quiet limit.
constexpr const char* LATER = "2026-06-01";  // a few days after the fixtures' newest items

// ---- the rules over hand-made histories ----

db::SourceRun row(const char* outcome, int entries, int max_items = 30, int answer = 1) {
  // Builds one history row for the rule table; callers list rows newest first, the same order
  // assess_source is given them in every test here.
  db::SourceRun r;
  r.outcome = outcome;
  r.entries_found = entries;
  r.max_items = max_items;
  // Only an ok row keeps a candidate index; failures and 304 rows get 0, so they can never look
  // like a fallback answering.
  r.answer_index = std::string(outcome) == db::OUTCOME_OK ? answer : 0;
  r.started_at = "2026-05-30T09:00:00";
  // The error text is set only for network rows; other outcomes leave it empty.
  if (r.outcome == db::OUTCOME_NETWORK) r.error = "timed out";
  // Item dates and a 2-day median gap exist only when the run found entries, so a zero-entry row
  // gives staleness nothing to read.
  if (entries > 0) {
    r.newest_item_date = "2026-05-28";
    r.oldest_item_date = "2026-04-01";
    r.median_gap_days = 2.0;
  }
  return r;
}

// One rule case: the history, whether the source is switched on, and the expected state and
// sentence prefix. An empty prefix matches any sentence, because substr(0, 0) is empty.
struct RuleCase {
  const char* name;
  std::vector<db::SourceRun> runs;  // newest first
  bool enabled;
  HealthState state;
  std::string sentence;
};

TEST(SourceHealthRules, StateFollowsTheHistoryWithItsPrecedence) {
  const char* ok = db::OUTCOME_OK;
  const char* net = db::OUTCOME_NETWORK;
  const char* nm = db::OUTCOME_NOT_MODIFIED;
  const std::string layout = "ページの構成が変わった可能性があります";
  // Worked cases: 2 against a usual 30 is a collapse, while 8 is above a quarter of 30 and stays
  // ok. 0 against 30 and 28 gives a usual 29. Rows with a different max_items (10 against 50) form
  // no baseline. 304 rows are passed over, so an earlier collapse still shows. Failing outranks a
  // layout change, and disabled outranks everything.
  const std::vector<RuleCase> cases = {
      {"no history", {}, true, HealthState::ok, ""},
      {"steady", {row(ok, 30), row(ok, 29), row(ok, 30)}, true, HealthState::ok, ""},
      {"one earlier run is a baseline",
       {row(ok, 2), row(ok, 30)},
       true,
       HealthState::layout_changed,
       layout + "（通常 30 件 → 2 件）"},
      {"a quarter is still usual",
       {row(ok, 8), row(ok, 30), row(ok, 30)},
       true,
       HealthState::ok,
       ""},
      {"a collapse that lasts stays named",
       {row(ok, 2), row(ok, 2), row(ok, 2), row(ok, 2), row(ok, 2), row(ok, 2), row(ok, 30),
        row(ok, 30)},
       true,
       HealthState::layout_changed,
       layout + "（通常 30 件 → 2 件）"},
      {"zero entries",
       {row(ok, 0), row(ok, 30), row(ok, 28)},
       true,
       HealthState::layout_changed,
       layout + "（通常 29 件 → 0 件）"},
      {"a 304 keeps the last state",
       {row(nm, 0), row(nm, 0), row(ok, 2), row(ok, 30)},
       true,
       HealthState::layout_changed,
       layout + "（通常 30 件 → 2 件）"},
      {"a 304 is no zero", {row(nm, 0), row(ok, 30)}, true, HealthState::ok, ""},
      {"a limit change starts the baseline afresh",
       {row(ok, 10, 10), row(ok, 50, 50)},
       true,
       HealthState::ok,
       ""},
      {"two failures are not yet failing",
       {row(net, 0), row(net, 0), row(ok, 30)},
       true,
       HealthState::ok,
       ""},
      {"three failures",
       {row(net, 0), row(net, 0), row(net, 0), row(ok, 30)},
       true,
       HealthState::failing,
       "3回続けて取得できませんでした"},
      {"never worked fails at once",
       {row(net, 0)},
       true,
       HealthState::failing,
       "まだ一度も取得できていません"},
      {"failing before layout",
       {row(net, 0), row(net, 0), row(net, 0), row(ok, 2), row(ok, 30)},
       true,
       HealthState::failing,
       "3回続けて取得できませんでした"},
      {"fallback took over",
       {row(ok, 30, 30, 2), row(ok, 30, 30, 1)},
       true,
       HealthState::layout_changed,
       layout + "（第1候補のページから読めず、第2候補のページから取得しています）"},
      {"fallback all along", {row(ok, 30, 30, 2), row(ok, 30, 30, 2)}, true, HealthState::ok, ""},
      {"disabled above all",
       {row(net, 0), row(net, 0), row(net, 0)},
       false,
       HealthState::disabled,
       "取得設定でOFFになっています"},
  };
  // enecho's catalogue entry names the candidates that the fallback sentence quotes as 第1候補 and
  // 第2候補.
  const SourceEntry& enecho = catalogue_entry("enecho");
  for (const RuleCase& c : cases) {
    const SourceHealth h = assess_source(enecho, c.enabled, c.runs, LATER);
    EXPECT_EQ(h.state, c.state) << c.name;
    // The failing sentence goes on with the reason in plain words.
    EXPECT_EQ(h.sentence.substr(0, c.sentence.size()), c.sentence) << c.name;
    // A warning exists exactly when the state is neither ok nor disabled; each case checks this
    // alongside its state.
    EXPECT_EQ(h.warning().has_value(),
              c.state != HealthState::ok && c.state != HealthState::disabled)
        << c.name;
  }
}

TEST(SourceHealthRules, StaleNeedsBothFourteenDaysAndFourUsualGaps) {
  const SourceEntry& nta = catalogue_entry("nta");
  // The same row is passed twice, so the history has an earlier run and only staleness can change
  // the state.
  const auto quiet_since = [&](const char* newest, double gap, const char* today) {
    db::SourceRun r = row(db::OUTCOME_OK, 30);
    r.newest_item_date = newest;
    r.median_gap_days = gap;
    return assess_source(nta, true, {r, r}, today).state;
  };
  // Thirteen days of quiet, with a 2-day gap, is below the fourteen-day floor.
  EXPECT_EQ(quiet_since("2026-05-01", 2.0, "2026-05-14"), HealthState::ok);  // 13 days
  // Nineteen days passes both the fourteen-day floor and four gaps of 2 days (8 days), so the
  // state is stale.
  EXPECT_EQ(quiet_since("2026-05-01", 2.0, "2026-05-20"), HealthState::stale);
  // A source that publishes monthly is not quiet after 20 days.
  EXPECT_EQ(quiet_since("2026-05-01", 30.0, "2026-05-21"), HealthState::ok);
  // 151 days exceeds four monthly gaps (120 days), so even a monthly source is stale.
  EXPECT_EQ(quiet_since("2026-01-01", 30.0, "2026-06-01"), HealthState::stale);
  // A single run is enough for staleness. The sentence quotes the newest item date and the run's
  // median gap.
  const SourceHealth h = assess_source(nta, true, {row(db::OUTCOME_OK, 30)}, "2026-09-01");
  EXPECT_EQ(h.sentence, "2026-05-28 以降、新しい掲載がありません（通常は約 2 日おき）");
}

// The oldest listed item (05-20) is newer than the previous run's start (05-10), so items
// published between them may never have been listed. This raises gap_warning while the state stays
// ok.
TEST(SourceHealthRules, GapWarningWhenTheListStartsAfterTheLastRun) {
  const SourceEntry& nta = catalogue_entry("nta");
  db::SourceRun last = row(db::OUTCOME_OK, 30);
  last.oldest_item_date = "2026-05-20";
  db::SourceRun previous = row(db::OUTCOME_OK, 30);
  previous.started_at = "2026-05-10T09:00:00";
  const SourceHealth h = assess_source(nta, true, {last, previous}, LATER);
  EXPECT_EQ(h.state, HealthState::ok);
  EXPECT_EQ(h.gap_warning,
            "前回の確認以降の一部を取得できていない可能性があります"
            "（一覧の最も古い掲載 2026-05-20、前回の確認 2026-05-10）");
  previous.started_at = "2026-05-25T09:00:00";  // the list reaches back past the last run
  EXPECT_EQ(assess_source(nta, true, {last, previous}, LATER).gap_warning, "");
}

TEST(SourceHealthRules, ChartHoldsTheLastThirtyReadRunsOldestFirst) {
  std::vector<db::SourceRun> runs;
  // Entries fall from 40 down to 1, newest first, so the newest run found 40.
  for (int i = 0; i < 40; ++i) runs.push_back(row(db::OUTCOME_OK, 40 - i));  // newest first
  // A 304 row placed among the newest runs must be skipped: it read nothing and adds no point to
  // the chart.
  runs.insert(runs.begin() + 3, row(db::OUTCOME_NOT_MODIFIED, 0));
  const SourceHealth h = assess_source(catalogue_entry("nta"), true, runs, LATER);
  // The chart keeps the 30 newest read runs, with entries 40 down to 11, then reverses them. The
  // oldest kept value, 11, comes first and 40 comes last.
  ASSERT_EQ(h.chart.size(), 30u);
  EXPECT_EQ(h.chart.front(), 11);
  EXPECT_EQ(h.chart.back(), 40);
}

// ---- whole runs against the loopback world ----

std::string nta_page(int n) {
  return testing::nta_list_page(n);
}

constexpr const char* NTA_PATH = testing::NTA_LIST_PATH;

class HealthRun : public ::testing::Test {
 protected:
  // Each fixture starts from a fresh store with only nta switched on, so a run makes requests for
  // that one source.
  HealthRun() : store_{dir_.path(), std::nullopt} {
    db::initialize_db(store_);
    only({"nta"});
  }

  // Switches on these sources only: the others would only slow the runs down.
  void only(const std::vector<std::string>& ids) {
    // Writes an explicit true or false for every catalogue source, so no source keeps a setting
    // from an earlier call.
    for (const SourceEntry& entry : SOURCES) {
      const bool on = std::find(ids.begin(), ids.end(), entry.id) != ids.end();
      db::set_app_state(store_, "source_enabled." + entry.id, on ? "true" : "false");
    }
  }

  // Each run uses a new HTTP client against the loopback world's sites and the default adapter
  // table, and it writes one history row per enabled source.
  std::vector<SourceResult> run() {
    net::CurlHttpClient http;
    return fetch_all_sources(store_, http, world_.sites(), default_adapters());
  }

  // Assesses every source and picks out one. An unknown id fails the test and returns a
  // default-constructed health.
  SourceHealth health(const std::string& id, const char* today = LATER) {
    for (const SourceHealth& h : assess_sources(store_, today)) {
      if (h.source_id == id) return h;
    }
    ADD_FAILURE() << id;
    return {};
  }

  // Declared before store_ because members are built in declaration order, so the directory exists
  // before the store opens inside it.
  testing::TempDir dir_;
  db::Store store_;
  World world_;
};

TEST_F(HealthRun, EntriesCollapsingFromThirtyToTwoAndToZeroReadAsALayoutChange) {
  // The page lists 40 items, but the run's limit of 30 caps entries_found at 30, which becomes the
  // usual count.
  world_.set_page("nta", NTA_PATH, nta_page(40));
  run();
  run();
  EXPECT_EQ(health("nta").state, HealthState::ok);
  EXPECT_EQ(health("nta").usual_entries, 30);

  world_.set_page("nta", NTA_PATH, nta_page(2));
  const std::vector<SourceResult> results = run();
  const SourceHealth h = health("nta");
  EXPECT_EQ(h.state, HealthState::layout_changed);
  EXPECT_EQ(*h.warning(), "ページの構成が変わった可能性があります（通常 30 件 → 2 件）");
  EXPECT_EQ(h.entries_last_run, 2);
  // The chart holds one point per read run, oldest first: the two baseline runs and then the
  // collapse.
  EXPECT_EQ(h.chart, (std::vector<int>{30, 30, 2}));

  // The report names it above the per-source lines, and points at the window.
  const FinishedRun finished = finish_run(store_, results, "");
  const std::string& text = finished.report.text;
  // The warning sits above the first per-source line, separated by a blank line.
  const std::size_t note = text.find(
      "注意：国税庁 — ページの構成が変わった可能性があります（通常 30 件 → 2 件）\n"
      "詳しくは取得状況\n\n✓ 国税庁");
  EXPECT_NE(note, std::string::npos) << text;

  // An empty page is still judged against the usual 30 and is reported as a layout change, not as
  // a failure.
  world_.set_page("nta", NTA_PATH, nta_page(0));
  run();
  EXPECT_EQ(health("nta").state, HealthState::layout_changed);
  EXPECT_EQ(health("nta").entries_last_run, 0);
  EXPECT_NE(health("nta").sentence.find("ページの構成が変わった可能性があります"),
            std::string::npos);
}

TEST_F(HealthRun, HistoryRowsKeepWhatTheRunFound) {
  world_.set_page("nta", NTA_PATH, nta_page(40));
  run();
  // A 503 answer is recorded as an http_status outcome with its code, and it counts as a failed
  // run.
  world_.set_fault("nta", Fault::http_503);
  run();
  const std::vector<db::SourceRun> runs = db::fetch_source_runs(store_, "nta");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].outcome, db::OUTCOME_HTTP_STATUS);
  EXPECT_EQ(runs[0].http_status, 503);
  EXPECT_EQ(runs[1].outcome, db::OUTCOME_OK);
  EXPECT_EQ(runs[1].entries_found, 30);
  EXPECT_EQ(runs[1].answered_by, "page");
  EXPECT_EQ(runs[1].max_items, 30);
  EXPECT_GT(runs[1].body_bytes, 1000);
  EXPECT_EQ(runs[1].newest_item_date, "2026-05-28");
  EXPECT_EQ(runs[1].oldest_item_date, "2026-04-27");
  EXPECT_EQ(runs[1].median_gap_days, 1.0);
  // Switched off, a source adds no row.
  only({});
  run();
  EXPECT_EQ(db::fetch_source_runs(store_, "nta").size(), 2u);
}

TEST_F(HealthRun, ThreeFailedRunsMakeASourceFailing) {
  // The world's default nta page succeeds here, which gives last_success its value later on.
  run();
  world_.set_fault("nta", Fault::http_500);
  run();
  run();
  // Two failures after a success are not yet failing; the third one, below, is.
  EXPECT_EQ(health("nta").state, HealthState::ok);
  EXPECT_EQ(health("nta").consecutive_failures, 2);
  run();
  const SourceHealth h = health("nta");
  EXPECT_EQ(h.state, HealthState::failing);
  EXPECT_EQ(h.consecutive_failures, 3);
  EXPECT_NE(h.sentence.find("3回続けて取得できませんでした"), std::string::npos);
  EXPECT_FALSE(h.action.empty());
  EXPECT_FALSE(h.last_success.empty());
}

TEST_F(HealthRun, ASourceWhoseNewestItemIsMonthsOldIsStale) {
  world_.set_page("nta", NTA_PATH, nta_page(40));
  run();
  // Eight days after 05-28 is under fourteen days, so the source is still ok.
  EXPECT_EQ(health("nta", "2026-06-05").state, HealthState::ok);
  // Ninety-six days passes both fourteen days and four gaps of 1 day, so the source is stale.
  const SourceHealth h = health("nta", "2026-09-01");
  EXPECT_EQ(h.state, HealthState::stale);
  EXPECT_EQ(h.newest_item_date, "2026-05-28");
  EXPECT_EQ(*h.warning(), "2026-05-28 以降、新しい掲載がありません（通常は約 1 日おき）");
}

TEST_F(HealthRun, AFallbackThatTookOverReadsAsALayoutChange) {
  only({"meti", "enecho"});
  run();
  // The first run is answered by each source's primary candidate. The second run, below, is forced
  // onto a fallback.
  EXPECT_EQ(db::fetch_source_runs(store_, "meti").at(0).answered_by, "feed");
  EXPECT_EQ(db::fetch_source_runs(store_, "enecho").at(0).answered_by, "first");

  // The feed now lists nothing and the first candidate has lost its entries.
  world_.set_page("meti", "/ml_index_release_atom.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                  "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>METI</title></feed>");
  world_.set_page("enecho", "/news/", testing::fixture_bytes("agency_navigation_only.html"));
  run();
  EXPECT_EQ(db::fetch_source_runs(store_, "meti").at(0).answered_by, "press_page");
  EXPECT_EQ(db::fetch_source_runs(store_, "enecho").at(0).answered_by, "second");
  const SourceHealth meti = health("meti");
  EXPECT_EQ(meti.state, HealthState::layout_changed);
  EXPECT_EQ(meti.sentence,
            "ページの構成が変わった可能性があります（RSSフィードから読めず、報道発表ページから取得"
            "しています）");
  EXPECT_EQ(health("enecho").state, HealthState::layout_changed);
}

TEST_F(HealthRun, AnUnchangedPageIsAnsweredNotModifiedAndReportedSo) {
  world_.set_validators(true);
  run();
  // Clears the recorded requests so that only the second, conditional run's request is counted.
  world_.reset_requests();
  const std::vector<SourceResult> results = run();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].not_modified);
  EXPECT_TRUE(results[0].error_message.empty());
  EXPECT_EQ(results[0].fetched_count, 0);
  const std::vector<testing::ReceivedRequest> requests = world_.requests();
  // Only nta is enabled, so the run sends one request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("If-None-Match").empty());
  EXPECT_EQ(requests[0].header("If-Modified-Since"), "Tue, 15 Dec 2026 00:00:00 GMT");

  EXPECT_EQ(db::fetch_source_runs(store_, "nta").at(0).outcome, db::OUTCOME_NOT_MODIFIED);
  // A 304 row adds nothing to the history, so the state stays ok.
  EXPECT_EQ(health("nta", "2026-06-01").state, HealthState::ok);
  const RunReport report = build_run_report(results, "", "2026-12-17 09:30");
  EXPECT_EQ(report.title, "更新確認 — 変更なし");
  EXPECT_EQ(report.text,
            "前回の確認から、どのソースにも変更はありませんでした。\n\n"
            "✓ 国税庁" +
                std::string(11, ' ') + "  変更なし");
}

TEST_F(HealthRun, ValidatorsAreDroppedWhenWhatMatchesChanges) {
  world_.set_validators(true);
  // Runs once and reports whether its first request carried the stored ETag validator.
  const auto conditional = [&] {
    world_.reset_requests();
    run();
    return !world_.requests().at(0).header("If-None-Match").empty();
  };
  run();
  // The first run stored validators, so the second run is sent conditionally.
  EXPECT_TRUE(conditional());
  // A keyword save: the unchanged page is read again, then sent conditionally once more.
  std::vector<db::Keyword> keywords = db::fetch_keywords(store_);
  keywords.push_back(db::Keyword{0, "お知らせ", "一般", 1});
  db::save_keywords(store_, keywords);
  // After the keyword save, one run goes without validators; the next one has them again.
  EXPECT_FALSE(conditional());
  EXPECT_TRUE(conditional());
  db::set_app_state(store_, FETCH_LIMIT_MODE_KEY, "large");
  EXPECT_FALSE(conditional());
  db::clear_articles(store_);
  EXPECT_FALSE(conditional());
  // A run that could not store an item keeps nothing to send.
  SourceResult failed_store;
  failed_store.facts.answer_index = 1;
  failed_store.store_failed_count = 1;
  record_source_run(store_, catalogue_entry("nta"), failed_store, "any");
  EXPECT_FALSE(conditional());
}

TEST(LastCheckDisplay, NotesAPartlyFailedRun) {
  // A partly failed run gets （一部失敗） after its time; otherwise the time is shown alone.
  EXPECT_EQ(last_check_display("2026-12-17 09:30", "", "2026-12-17", true),
            "2026-12-17 09:30（一部失敗）");
  EXPECT_EQ(last_check_display("2026-12-17 09:30", "", "2026-12-17", false), "2026-12-17 09:30");
}

}  // namespace
}  // namespace norta::services
