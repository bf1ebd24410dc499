#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "services/fetcher.h"
#include "services/run_report.h"

// The end of an update run, the same wherever a run is made: its time is stored as
// last_checked whatever the outcome, then its report is built.
namespace norta::services {

struct FinishedRun {
  RunReport report;
  // Empty when the time was stored. A store that cannot take it leaves the report whole (the
  // next run stores its time again); the message is for a caller that wants to say so.
  std::string store_error;
};

// `fatal_error` as for build_run_report; `end` is the moment the run ended.
FinishedRun finish_run(
    const db::Store& store, const std::vector<SourceResult>& per_source,
    std::string_view fatal_error,
    std::chrono::system_clock::time_point end = std::chrono::system_clock::now());

}  // namespace norta::services
