#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "services/fetcher.h"
#include "services/run_report.h"

// The end of an update run, the same wherever a run is made: its report is built and its time
// stored. Only a run in which some source answered becomes the last check; a run in which none
// did (all failed, none enabled, or a failure that ended the run) is remembered as a failed
// check beside it, so the user sees both.
namespace norta::services {

// Set to "1" after a run in which some sources failed and others answered.
inline constexpr const char* LAST_CHECK_PARTLY_FAILED_KEY = "last_check_partly_failed";

struct FinishedRun {
  // `last_checked` is the stored last check after this run and `header_text` shows it.
  RunReport report;
  // The text after "最終確認：", as last_check_display() words it.
  std::string last_check_display;
  // Empty when the time was stored. A store that cannot take it leaves the report whole (the
  // next run stores its time again); the message is for a caller that wants to say so.
  std::string store_error;
};

// `fatal_error` as for build_run_report; `end` is the moment the run ended.
FinishedRun finish_run(
    const db::Store& store, const std::vector<SourceResult>& per_source,
    std::string_view fatal_error,
    std::chrono::system_clock::time_point end = std::chrono::system_clock::now());

// The text after "最終確認：": the last check (or 未確認), followed by a note of a later failed
// check, "（14:02 の確認は失敗）", or with its month and day when that was not `today`
// ("（12-15 14:02 の確認は失敗）"). Times are as last_checked_text() writes them; `today` is
// YYYY-MM-DD.
// After a run in which some sources failed and others answered, 「（一部失敗）」 follows the time.
std::string last_check_display(std::string_view last_checked, std::string_view last_failed,
                               std::string_view today, bool partly_failed = false);
// The same from the store, for the moment `now`. Throws what reading the store throws.
std::string stored_last_check_display(
    const db::Store& store,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace norta::services
