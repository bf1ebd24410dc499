// Checks the program makes by itself: the settings as stored, the schedule over an injected
// clock, each source's backoff from its history, and runs against the loopback world that leave
// waiting sources alone.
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
#include "services/auto_check.h"
#include "services/catalogue.h"
#include "services/fetcher.h"
#include "services/run_finish.h"
#include "services/run_progress.h"
#include "services/run_report.h"
#include "services/settings.h"
#include "services/source_health.h"
#include "support/temp_dir.h"
#include "support/world.h"
#include "text/japan_time.h"

namespace norta::services {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// A fixed moment, so every case reads the same clock.
const TimePoint NOW = *text::parse_japan_iso("2026-12-17T14:00:00");

// Fixture with an initialized local store in a temporary directory. dir_ is declared first, so it
// exists when store_ is built from its path.
class AutoCheckStore : public ::testing::Test {
 protected:
  AutoCheckStore() : store_{dir_.path(), std::nullopt} { db::initialize_db(store_); }
  testing::TempDir dir_;
  db::Store store_;
};

// ---- settings ----

TEST(AutoCheckSettingsRead, StoredTextsReadAsModeAndHours) {
  struct Case {
    const char* mode;
    const char* hours;
    AutoCheckMode want_mode;
    int want_hours;
  };
  // Mode text must match exactly, otherwise the mode is off. Hours must be a whole number from 1
  // to 24 with nothing around it, otherwise 4. Hours are read even when the mode is not
  // recognised.
  const Case cases[] = {
      {"", "", AutoCheckMode::off, 4},
      {"start", "1", AutoCheckMode::start, 1},
      {"interval", "24", AutoCheckMode::interval, 24},
      {"Interval", "6", AutoCheckMode::off, 6},  // exact and case-sensitive, as the switches
      {"interval", "0", AutoCheckMode::interval, 4},
      {"interval", "25", AutoCheckMode::interval, 4},
      {"interval", "3h", AutoCheckMode::interval, 4},
      {"interval", " 3", AutoCheckMode::interval, 4},
      {"interval", "-2", AutoCheckMode::interval, 4},
  };
  for (const Case& c : cases) {
    const AutoCheckSettings s = auto_check_settings(c.mode, c.hours);
    EXPECT_EQ(s.mode, c.want_mode) << c.mode << " " << c.hours;
    EXPECT_EQ(s.hours, c.want_hours) << c.mode << " " << c.hours;
  }
}

TEST_F(AutoCheckStore, AFirstStartWritesNoAutoCheckKeyAndASaveReadsBack) {
  // A fresh store holds none of the four keys; each reads back empty, and the defaults give off
  // and 4 hours.
  for (const char* key : {AUTO_CHECK_MODE_KEY, AUTO_CHECK_HOURS_KEY, AUTO_CHECK_LAST_ATTEMPT_KEY,
                          AUTO_CHECK_FAILING_TOLD_KEY}) {
    EXPECT_EQ(db::get_app_state(store_, key), "") << key;
  }
  EXPECT_EQ(read_auto_check_settings(store_).mode, AutoCheckMode::off);
  EXPECT_EQ(read_auto_check_settings(store_).hours, 4);

  // Saving writes the mode's text and the hours as decimal text.
  save_auto_check_settings(store_, {AutoCheckMode::interval, 6});
  EXPECT_EQ(db::get_app_state(store_, AUTO_CHECK_MODE_KEY), "interval");
  EXPECT_EQ(db::get_app_state(store_, AUTO_CHECK_HOURS_KEY), "6");
  EXPECT_EQ(read_auto_check_settings(store_).mode, AutoCheckMode::interval);
  EXPECT_EQ(read_auto_check_settings(store_).hours, 6);
}

// ---- the schedule ----

TEST(AutoCheckSchedule, DecidesFromTheLastCheckTheModeAndTheRun) {
  const AutoCheckSettings off{AutoCheckMode::off, 4};
  const AutoCheckSettings start{AutoCheckMode::start, 4};
  const AutoCheckSettings interval{AutoCheckMode::interval, 4};
  // Facts are given in this order: last successful check, last attempt, whether a run is going,
  // and whether this is the program's start.
  struct Case {
    const char* name;
    AutoCheckSettings settings;
    ScheduleFacts facts;
    bool due;
  };
  // With 4 hours, interval is due once 4 hours have passed since the last success; exactly 4 hours
  // is due, 3 hours 59 minutes is not. start also needs the start flag. A running check or an
  // attempt under an hour old blocks the check, and a last success later than now counts as due.
  const Case cases[] = {
      {"off never", off, {std::nullopt, std::nullopt, false, true}, false},
      {"start, never checked", start, {std::nullopt, std::nullopt, false, true}, true},
      {"start, older than the hours", start, {NOW - hours(5), std::nullopt, false, true}, true},
      {"start, newer than the hours", start, {NOW - hours(3), std::nullopt, false, true}, false},
      {"start, only at the start", start, {NOW - hours(5), std::nullopt, false, false}, false},
      {"interval, a minute early",
       interval,
       {NOW - hours(4) + minutes(1), {}, false, false},
       false},
      {"interval, on time", interval, {NOW - hours(4), std::nullopt, false, false}, true},
      {"interval, at the start too", interval, {NOW - hours(9), std::nullopt, false, true}, true},
      {"never while a run is going", interval, {NOW - hours(9), std::nullopt, true, false}, false},
      {"a manual check restarts the clock", interval, {NOW - minutes(5), {}, false, false}, false},
      {"a failed attempt is not repeated within the hour",
       interval,
       {NOW - hours(9), NOW - minutes(30), false, false},
       false},
      {"but after it", interval, {NOW - hours(9), NOW - hours(1), false, false}, true},
      {"a restart does not repeat the attempt",
       start,
       {std::nullopt, NOW - minutes(2), false, true},
       false},
      {"a last check in the future is not trusted",
       interval,
       {NOW + hours(30), std::nullopt, false, false},
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(auto_check_due(c.settings, c.facts, NOW), c.due) << c.name;
  }
}

TEST(AutoCheckSchedule, StartFiresOnceAndIntervalAgainAfterTheHours) {
  // The program's own loop: look at the start, then every minute; a check that is due runs and
  // ends at once, storing its time.
  for (const AutoCheckMode mode : {AutoCheckMode::start, AutoCheckMode::interval}) {
    const AutoCheckSettings settings{mode, 2};
    ScheduleFacts facts{NOW - hours(3), std::nullopt, false, true};
    std::vector<TimePoint> fired;
    // Steps one minute at a time over five hours, with a 2-hour setting and a last success 3 hours
    // old.
    for (TimePoint t = NOW; t < NOW + hours(5); t += minutes(1)) {
      if (auto_check_due(settings, facts, t)) {
        fired.push_back(t);
        // A due check is taken as both attempted and succeeded at once, which restarts the clock.
        facts.last_attempt = t;
        facts.last_success = t;
      }
      // Only the first look happens at start.
      facts.at_start = false;
    }
    // start fires only at the first look; interval fires at 0, 2 and 4 hours.
    if (mode == AutoCheckMode::start) {
      EXPECT_EQ(fired, std::vector<TimePoint>{NOW});
    } else {
      EXPECT_EQ(fired, (std::vector<TimePoint>{NOW, NOW + hours(2), NOW + hours(4)}));
    }
  }
}

TEST_F(AutoCheckStore, TheScheduleReadsItsClockFromTheStoreSoARestartDoesNotRepeat) {
  const AutoCheckSettings start{AutoCheckMode::start, 4};
  ScheduleFacts facts = read_schedule_facts(store_);  // 未確認: never checked
  EXPECT_FALSE(facts.last_success);
  facts.at_start = true;
  EXPECT_TRUE(auto_check_due(start, facts, NOW));

  // Records the attempt and the success in the store, as a restarted program would find them.
  note_auto_attempt(store_, NOW);
  db::set_app_state(store_, LAST_CHECKED_KEY, last_checked_text(NOW));
  facts = read_schedule_facts(store_);
  facts.at_start = true;  // the program starts again ten minutes later
  EXPECT_FALSE(auto_check_due(start, facts, NOW + minutes(10)));
  EXPECT_EQ(facts.last_attempt, NOW);
  // The last check is stored to the minute, so it reads back floored.
  EXPECT_EQ(facts.last_success, std::chrono::floor<minutes>(NOW));
  // Once the full 4 hours have passed, start is due again at the next start.
  EXPECT_TRUE(auto_check_due(start, facts, NOW + hours(4)));
}

TEST(AutoCheckSchedule, LastCheckedReadsBackAsWritten) {
  const TimePoint t = NOW + seconds(42);
  // The seconds are lost in the round trip.
  EXPECT_EQ(parse_last_checked(last_checked_text(t)), std::chrono::floor<minutes>(t));
  // Each of these is rejected: empty, the never-checked text, an unpadded hour, month 13, a T
  // separator, a non-digit and hour 24.
  for (const char* odd : {"", "未確認", "2026-12-17 9:30", "2026-13-01 09:30", "2026-12-17T09:30",
                          "2026-12-17 09:3x", "2026-12-17 24:00"}) {
    EXPECT_FALSE(parse_last_checked(odd)) << odd;
  }
}

// ---- backoff ----

db::SourceRun run_at(TimePoint started, const char* outcome) {
  // Builds a run for nta at the given start; only an HTTP-status outcome carries a status code.
  db::SourceRun r;
  r.source_id = "nta";
  r.started_at = text::japan_iso(started);
  r.outcome = outcome;
  if (std::string(outcome) == db::OUTCOME_HTTP_STATUS) r.http_status = 503;
  return r;
}

TEST(SourceBackoff, WaitsGrowToADayAndNeverStop) {
  // The wait doubles with each failure, starting from 1 hour, and is capped at 24. Five failures
  // would give 32 and so give 24, and a very large count still gives 24.
  const std::pair<int, int> waits[] = {{0, 1},  {1, 2},  {2, 4},  {3, 8},
                                       {4, 16}, {5, 24}, {9, 24}, {100000, 24}};
  for (const auto& [failures, want] : waits) {
    EXPECT_EQ(source_wait(failures), hours(want)) << failures;
  }
}

TEST(SourceBackoff, NextVisitCountsTheFailuresSinceTheLastRunThatWorked) {
  const char* ok = db::OUTCOME_OK;
  const char* unchanged = db::OUTCOME_NOT_MODIFIED;
  const char* net = db::OUTCOME_NETWORK;
  const char* http = db::OUTCOME_HTTP_STATUS;
  const char* unreadable = db::OUTCOME_EXTRACTION;
  const char* disk = db::OUTCOME_STORE;
  struct Case {
    const char* name;
    std::vector<const char*> outcomes;  // newest first, an hour apart
    int wait_hours;
  };
  // Failures are counted from the newest run back to the first OK or 304, and a store failure does
  // not count. The wait runs from the newest run, at NOW: three failures before an OK give 8
  // hours, and seven give 128, capped at 24.
  const Case cases[] = {
      {"worked", {ok, net, net}, 1},
      {"answered 304", {unchanged}, 1},
      {"a store failure is not the site's", {disk, ok}, 1},
      {"one failure", {http, ok}, 2},
      {"three kinds of failure in a row", {net, unreadable, http, ok, net}, 8},
      {"failing from the first run on", {net, net, net, net, net, net, net}, 24},
  };
  for (const Case& c : cases) {
    std::vector<db::SourceRun> runs;
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
      runs.push_back(run_at(NOW - hours(static_cast<int>(i)), c.outcomes[i]));
    }
    EXPECT_EQ(source_next_visit(runs), NOW + hours(c.wait_hours)) << c.name;
  }
  // No runs, or a newest run whose start cannot be read, gives no next visit.
  EXPECT_FALSE(source_next_visit({}));
  db::SourceRun unreadable_time = run_at(NOW, net);
  unreadable_time.started_at = "yesterday";
  EXPECT_FALSE(source_next_visit({unreadable_time}));
}

TEST_F(AutoCheckStore, SourcesWaitingAreThoseVisitedWithinTheHourOrBackingOff) {
  const auto entry = [](const char* id) { return catalogue_entry(id); };
  // jftc ran 59 minutes ago (within the slack of an hourly check), caa 40 minutes ago, nta
  // failed twice (4 hours), moj never ran.
  db::insert_source_run(store_, [&] {
    db::SourceRun r = run_at(NOW - minutes(59), db::OUTCOME_OK);
    r.source_id = "jftc";
    return r;
  }());
  db::insert_source_run(store_, [&] {
    db::SourceRun r = run_at(NOW - minutes(40), db::OUTCOME_OK);
    r.source_id = "caa";
    return r;
  }());
  db::insert_source_run(store_, run_at(NOW - hours(5), db::OUTCOME_NETWORK));
  db::insert_source_run(store_, run_at(NOW - hours(3), db::OUTCOME_NETWORK));

  // jftc is not waiting even though its hour ends a minute from now. caa waits until one hour
  // after its run. nta's two failures give 4 hours from its newest run three hours ago, and moj
  // has no runs. The result follows the input order.
  const std::vector<WaitingSource> waiting =
      sources_waiting(store_, {entry("jftc"), entry("caa"), entry("nta"), entry("moj")}, NOW);
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].id, "caa");
  EXPECT_EQ(waiting[0].until, NOW + minutes(20));
  EXPECT_EQ(waiting[1].id, "nta");
  EXPECT_EQ(waiting[1].until, NOW + hours(1));
  // Within the day the time shows as hours and minutes; further off, month and day come first.
  EXPECT_EQ(waiting_time_text(NOW + hours(1), NOW).size(), 5u);    // "HH:MM"
  EXPECT_EQ(waiting_time_text(NOW + hours(30), NOW).size(), 11u);  // "MM-DD HH:MM"

  // A run that works, a manual one as much as any, ends the wait.
  db::insert_source_run(store_, run_at(NOW - minutes(70), db::OUTCOME_OK));
  // The OK run 70 minutes ago is newer than both failures, so no failures count and its hour has
  // already passed.
  EXPECT_TRUE(sources_waiting(store_, {entry("nta")}, NOW).empty());
}

TEST_F(AutoCheckStore, ASourceTurningFailingIsToldOncePerChange) {
  // Returns the ids missing from the set told last time and keeps the new set in the store, so a
  // source that recovers and fails again is told once more.
  EXPECT_EQ(newly_failing(store_, {"nta"}), std::vector<std::string>{"nta"});
  EXPECT_TRUE(newly_failing(store_, {"nta"}).empty());  // a later run, or a restart
  EXPECT_EQ(newly_failing(store_, {"nta", "caa"}), std::vector<std::string>{"caa"});
  EXPECT_TRUE(newly_failing(store_, {"caa"}).empty());  // nta works again
  EXPECT_EQ(newly_failing(store_, {"caa", "nta"}), std::vector<std::string>{"nta"});
}

// ---- runs that leave waiting sources alone ----

class WaitingRun : public AutoCheckStore {
 protected:
  // Enables only nta and caa by writing the switch for every catalogue source.
  WaitingRun() {
    for (const SourceEntry& entry : SOURCES) {
      const bool on = entry.id == "nta" || entry.id == "caa";
      db::set_app_state(store_, source_enabled_key(entry.id), on ? "true" : "false");
    }
  }
  std::vector<SourceResult> run(const WaitingSources& waiting = {}) {
    net::CurlHttpClient http;
    // Uses a real curl client against the loopback world, with the standard time limits and the
    // given waiting sources.
    return fetch_all_sources(store_, http, world_.sites(), default_adapters(), {}, nullptr, {},
                             RUN_TIME_LIMIT, STORE_WAIT_PER_SOURCE, waiting);
  }
  HealthState state_of(const std::string& id) {
    for (const SourceHealth& h : assess_sources(store_, "2026-06-01")) {
      if (h.source_id == id) return h.state;
    }
    // A source that is not assessed reads as disabled.
    return HealthState::disabled;
  }
  testing::World world_;
};

TEST_F(WaitingRun, AWaitingSourceIsNotFetchedKeepsItsHealthAndIsReportedAsWaiting) {
  world_.set_fault("nta", testing::Fault::http_503);
  // Three 503 runs make nta failing.
  for (int i = 0; i < 3; ++i) run();
  ASSERT_EQ(state_of("nta"), HealthState::failing);
  // Clears the request log so that only the next run's requests are checked.
  world_.reset_requests();

  const std::vector<SourceResult> results = run({{"nta", "15:00"}});
  // Both enabled sources give a result, the waiting one included, though only caa is fetched.
  ASSERT_EQ(results.size(), 2u);
  for (const auto& request : world_.requests()) {
    EXPECT_EQ(request.path.find("/nta"), std::string::npos) << request.path;
  }
  // A skipped source writes no run row, so its health and backoff stay as they were.
  EXPECT_EQ(db::fetch_source_runs(store_, "nta").size(), 3u);  // no row for the wait
  EXPECT_EQ(state_of("nta"), HealthState::failing);

  // The waiting source appears in the detail with its next time and counts as neither ok nor
  // failed.
  const RunReport report = build_run_report(results, "", "2026-12-17 14:00");
  // The one source visited worked: neither failed nor partly failed.
  EXPECT_NE(report.outcome, RunOutcome::all_failed);
  EXPECT_NE(report.outcome, RunOutcome::some_failed);
  EXPECT_NE(report.detail.find("国税庁"), std::string::npos);
  EXPECT_NE(report.detail.find("  待機中（次回 15:00）"), std::string::npos) << report.detail;
  EXPECT_EQ(report.totals.ok, 1);
  EXPECT_EQ(report.totals.failed, 0);

  // A run in which the visited source fails and the other waits is a failed check, not a
  // last check.
  world_.set_fault("caa", testing::Fault::reset);
  const std::vector<SourceResult> failed = run({{"nta", "15:00"}});
  // finish_run reports all_failed and stores NOW as the last failed check.
  const FinishedRun finished = finish_run(store_, failed, "", NOW);
  EXPECT_EQ(finished.report.outcome, RunOutcome::all_failed);
  EXPECT_EQ(db::get_app_state(store_, LAST_FAILED_CHECK_KEY), last_checked_text(NOW));
}

}  // namespace
}  // namespace norta::services
