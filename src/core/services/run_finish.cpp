#include "services/run_finish.h"

#include <algorithm>
#include <exception>

#include "services/run_progress.h"
#include "services/settings.h"
#include "services/source_health.h"
#include "text/japan_time.h"
#include "text/time.h"

namespace norta::services {

namespace {

// Whether the run heard from any source: a run ended by a failure, one with no source
// enabled, one in which every source failed and one that left every source waiting did not.
bool some_source_answered(const std::vector<SourceResult>& per_source,
                          std::string_view fatal_error) {
  if (!fatal_error.empty()) return false;
  return std::any_of(per_source.begin(), per_source.end(), [](const SourceResult& r) {
    return r.error_message.empty() && r.waiting_until.empty();
  });
}

// The day the staleness of a source is measured to, in Japan as the items are dated.
std::string japan_today(std::chrono::system_clock::time_point now) {
  return text::japan_iso(now).substr(0, 10);
}

std::string today_text(std::chrono::system_clock::time_point now) {
  return text::local_time_text(now, "%Y-%m-%d");
}

}  // namespace

FinishedRun finish_run(const db::Store& store, const std::vector<SourceResult>& per_source,
                       std::string_view fatal_error, std::chrono::system_clock::time_point end) {
  FinishedRun finished;
  const std::string now = last_checked_text(end);
  finished.report = build_run_report(per_source, fatal_error, now);
  const bool answered = some_source_answered(per_source, fatal_error);
  std::string last_checked = now;
  std::string last_failed;
  const bool partly_failed =
      answered && std::any_of(per_source.begin(), per_source.end(),
                              [](const SourceResult& r) { return !r.error_message.empty(); });
  try {
    if (answered) {
      db::set_app_state(store, LAST_CHECKED_KEY, now);
      db::set_app_state(store, LAST_FAILED_CHECK_KEY, "");
      db::set_app_state(store, LAST_CHECK_PARTLY_FAILED_KEY, partly_failed ? "1" : "");
    } else {
      db::set_app_state(store, LAST_FAILED_CHECK_KEY, now);
      last_checked = db::get_app_state(store, LAST_CHECKED_KEY);
      last_failed = now;
    }
  } catch (const std::exception& e) {
    finished.store_error = e.what();
  }
  finished.report.last_checked = last_checked;
  finished.last_check_display =
      last_check_display(last_checked, last_failed, today_text(end), partly_failed);
  finished.report.header_text = LAST_CHECK_PREFIX + finished.last_check_display;
  // A run with no source switched on shows the last check in the toolbar too: the same text.
  if (finished.report.status_text == last_check_label(now)) {
    finished.report.status_text = finished.report.header_text;
  }
  if (fatal_error.empty() && !per_source.empty()) {
    try {
      const std::string section = health_section(assess_sources(store, japan_today(end)));
      finished.report.text =
          with_health_section(finished.report.text, finished.report.detail, section);
    } catch (const std::exception&) {
      // The sources' history could not be read: the report stands without the section.
    }
  }
  return finished;
}

std::string last_check_display(std::string_view last_checked, std::string_view last_failed,
                               std::string_view today, bool partly_failed) {
  std::string out(last_checked.empty() ? std::string_view(db::NOT_CHECKED_YET) : last_checked);
  // "YYYY-MM-DD HH:MM": the time alone when the failure was today, else from the month on.
  if (last_failed.size() == 16) {
    const bool on_today = last_failed.substr(0, 10) == today;
    out += "（";
    out += last_failed.substr(on_today ? 11 : 5);
    out += " の確認は失敗）";
  }
  if (partly_failed && !last_checked.empty()) out += "（一部失敗）";
  return out;
}

std::string stored_last_check_display(const db::Store& store,
                                      std::chrono::system_clock::time_point now) {
  return last_check_display(db::get_app_state(store, LAST_CHECKED_KEY),
                            db::get_app_state(store, LAST_FAILED_CHECK_KEY), today_text(now),
                            db::get_app_state(store, LAST_CHECK_PARTLY_FAILED_KEY) == "1");
}

}  // namespace norta::services
