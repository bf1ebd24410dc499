/*
 * Decides when the program checks by itself and which sources an automatic check leaves out, from
 * app_state values and each source's run history. auto_check_settings reads the stored texts, and
 * save_auto_check_settings writes them back clamped. read_schedule_facts supplies auto_check_due,
 * and note_auto_attempt records each start for the next decision. sources_waiting counts the
 * failing runs at the head of each history through run_failed and applies source_wait's doubling;
 * newly_failing compares the failing sources with the list already told and stores the new list.
 */
#include "services/auto_check.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <utility>

#include "services/settings.h"
#include "text/japan_time.h"
#include "text/time.h"

namespace norta::services {

namespace {

// Runs read back for the backoff: beyond this many failures in a row the wait is a day anyway.
constexpr int BACKOFF_RUNS_READ = 8;

// from_chars must consume the whole text, so "4h", " 4", "+4" and the empty text give none; a
// value past int's range fails too.
std::optional<int> whole_number(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// The loop runs up to size() inclusive so the last piece is taken, and empty pieces are dropped:
// "a,,b," gives "a" and "b".
std::vector<std::string> split_ids(std::string_view stored) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= stored.size()) {
    const std::size_t comma = std::min(stored.find(',', start), stored.size());
    if (comma > start) out.emplace_back(stored.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

const char* auto_check_mode_name(AutoCheckMode mode) {
  switch (mode) {
    case AutoCheckMode::start:
      return "start";
    case AutoCheckMode::interval:
      return "interval";
    case AutoCheckMode::off:
      break;
  }
  return "off";
}

AutoCheckSettings auto_check_settings(std::string_view stored_mode, std::string_view stored_hours) {
  AutoCheckSettings settings;
  if (stored_mode == "start") settings.mode = AutoCheckMode::start;
  if (stored_mode == "interval") settings.mode = AutoCheckMode::interval;
  // Out-of-range or unreadable hours keep the default 4: "0", "25" and "4.5" all read as 4.
  if (const auto hours = whole_number(stored_hours);
      hours && *hours >= AUTO_CHECK_MIN_HOURS && *hours <= AUTO_CHECK_MAX_HOURS) {
    settings.hours = *hours;
  }
  return settings;
}

AutoCheckSettings read_auto_check_settings(const db::Store& store) {
  return auto_check_settings(db::get_app_state(store, AUTO_CHECK_MODE_KEY),
                             db::get_app_state(store, AUTO_CHECK_HOURS_KEY));
}

void save_auto_check_settings(const db::Store& store, const AutoCheckSettings& settings) {
  // Clamped so the stored hours always read back: 0 is written as 1 and 30 as 24.
  const int hours = std::clamp(settings.hours, AUTO_CHECK_MIN_HOURS, AUTO_CHECK_MAX_HOURS);
  const std::pair<std::string, std::string> values[] = {
      {AUTO_CHECK_MODE_KEY, auto_check_mode_name(settings.mode)},
      {AUTO_CHECK_HOURS_KEY, std::to_string(hours)},
  };
  db::set_app_states(store, values);
}

// In interval mode with 4 hours, a last success 5 hours ago is due, unless an automatic attempt
// began 30 minutes ago, inside AUTO_RETRY_AFTER.
bool auto_check_due(const AutoCheckSettings& settings, const ScheduleFacts& facts, TimePoint now) {
  if (settings.mode == AutoCheckMode::off || facts.running) return false;
  if (settings.mode == AutoCheckMode::start && !facts.at_start) return false;
  // An attempt stamped after `now` does not hold a check back.
  if (facts.last_attempt && *facts.last_attempt <= now &&
      now - *facts.last_attempt < AUTO_RETRY_AFTER) {
    return false;
  }
  if (!facts.last_success || *facts.last_success > now) return true;
  return now - *facts.last_success >= std::chrono::hours(settings.hours);
}

std::optional<TimePoint> parse_last_checked(std::string_view text) {
  // "YYYY-MM-DD HH:MM", local time as the run wrote it.
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') {
    return std::nullopt;
  }
  const auto year = whole_number(text.substr(0, 4));
  const auto month = whole_number(text.substr(5, 2));
  const auto day = whole_number(text.substr(8, 2));
  const auto hour = whole_number(text.substr(11, 2));
  const auto minute = whole_number(text.substr(14, 2));
  if (!year || !month || !day || !hour || !minute) return std::nullopt;
  // Day 31 passes for every month and mktime normalises it, so "2026-02-31 10:00" becomes 3 March.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_isdst = -1;  // the zone's own rule for that day
  const std::time_t t = std::mktime(&tm);
  // mktime gives -1 for a time it cannot represent.
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

ScheduleFacts read_schedule_facts(const db::Store& store) {
  ScheduleFacts facts;
  facts.last_success = parse_last_checked(db::get_app_state(store, LAST_CHECKED_KEY));
  // The two keys use different formats: last_checked is local "YYYY-MM-DD HH:MM", and the attempt
  // is Japan-time ISO.
  facts.last_attempt = text::parse_japan_iso(db::get_app_state(store, AUTO_CHECK_LAST_ATTEMPT_KEY));
  return facts;
}

void note_auto_attempt(const db::Store& store, TimePoint when) {
  db::set_app_state(store, AUTO_CHECK_LAST_ATTEMPT_KEY, text::japan_iso(when));
}

std::chrono::hours source_wait(int consecutive_failures) {
  if (consecutive_failures <= 0) return SOURCE_MIN_INTERVAL;
  // 2^n hours, without shifting past the day.
  std::chrono::hours wait = SOURCE_MIN_INTERVAL;
  // Doubling stops once the cap is reached, so a large count cannot overflow: 1 gives 2 hours and
  // 3 gives 8, while 5 stops at 32, which is cut to 24.
  for (int i = 0; i < consecutive_failures && wait < SOURCE_MAX_BACKOFF; ++i) wait *= 2;
  return std::min(wait, SOURCE_MAX_BACKOFF);
}

bool run_failed(const db::SourceRun& run) {
  return run.outcome == db::OUTCOME_HTTP_STATUS || run.outcome == db::OUTCOME_NETWORK ||
         run.outcome == db::OUTCOME_EXTRACTION;
}

std::optional<TimePoint> source_next_visit(const std::vector<db::SourceRun>& runs) {
  if (runs.empty()) return std::nullopt;
  const auto last_start = text::parse_japan_iso(runs.front().started_at);
  if (!last_start) return std::nullopt;
  // Only failures at the head of the newest-first list count. Failed, failed, worked gives 2, so
  // the wait is 4 hours from the newest run's start.
  int failures = 0;
  while (failures < static_cast<int>(runs.size()) && run_failed(runs[failures])) ++failures;
  return *last_start + source_wait(failures);
}

std::vector<WaitingSource> sources_waiting(const db::Store& store,
                                           const std::vector<SourceEntry>& run_sources,
                                           TimePoint now) {
  std::vector<WaitingSource> waiting;
  for (const SourceEntry& entry : run_sources) {
    const auto next = source_next_visit(db::fetch_source_runs(store, entry.id, BACKOFF_RUNS_READ));
    // The slack lets a source due within two minutes through: with the next visit at 10:01 and now
    // at 10:00, 10:02 is not before 10:01.
    if (next && now + SOURCE_START_SLACK < *next) waiting.push_back({entry.id, *next});
  }
  return waiting;
}

std::string waiting_time_text(TimePoint until, TimePoint now) {
  const bool same_day =
      text::local_time_text(until, "%Y-%m-%d") == text::local_time_text(now, "%Y-%m-%d");
  return text::local_time_text(until, same_day ? "%H:%M" : "%m-%d %H:%M");
}

std::vector<std::string> newly_failing(const db::Store& store,
                                       const std::vector<std::string>& failing_now) {
  const std::vector<std::string> told =
      split_ids(db::get_app_state(store, AUTO_CHECK_FAILING_TOLD_KEY));
  std::vector<std::string> fresh;
  // `stored` becomes all of failing_now in order, told or not.
  std::string stored;
  for (const std::string& id : failing_now) {
    if (std::find(told.begin(), told.end(), id) == told.end()) fresh.push_back(id);
    if (!stored.empty()) stored += ',';
    stored += id;
  }
  // Written only when it changes: most runs leave it as it was.
  if (!fresh.empty() || failing_now.size() != told.size()) {
    // With no fresh id, an equal count is treated as unchanged. Told "a,b" with only "b" failing
    // differs in count, so the list is rewritten to "b".
    db::set_app_state(store, AUTO_CHECK_FAILING_TOLD_KEY, stored);
  }
  return fresh;
}

}  // namespace norta::services
