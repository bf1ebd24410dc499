#pragma once
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/source_runs.h"
#include "services/catalogue.h"

// How each source has been doing, read from its run history: whether it fails, whether its page
// seems to have changed shape, whether it has gone quiet, in one sentence and one action each.
namespace norta::services {

enum class HealthState { ok, failing, layout_changed, stale, disabled };

// "ok", "failing", "layout_changed", "stale", "disabled".
const char* health_state_name(HealthState state);

// The rules' numbers.
inline constexpr int FAILING_RUNS = 3;      // consecutive failed runs
inline constexpr int USUAL_RUNS = 10;       // runs with entries the usual count looks back on
inline constexpr int LAYOUT_DIVISOR = 4;    // below a quarter of the usual count
inline constexpr int STALE_MIN_DAYS = 14;   // the newest item older than this, and than
inline constexpr int STALE_GAP_FACTOR = 4;  // this many times the usual gap between items
inline constexpr int CHART_RUNS = 30;       // runs in the window's chart

struct SourceHealth {
  std::string source_id;
  std::string source_name;
  HealthState state = HealthState::ok;
  std::string last_success;  // Japan wall-clock time of the last run that worked, or empty
  int consecutive_failures = 0;
  std::string newest_item_date;  // of the last run that read the source, or empty
  std::optional<int> entries_last_run;
  std::optional<int> usual_entries;
  std::string sentence;  // what the state means for this source; empty for ok
  std::string action;    // what to do about it; empty for ok and disabled
  // Entries may have scrolled off the list between two runs; empty otherwise. Apart from the
  // state: it is said however the source is doing.
  std::string gap_warning;
  std::string last_error;           // the last failed run's error text, empty when none
  bool last_run_unchanged = false;  // the last run was answered 304
  std::vector<int> chart;           // entries found per run, oldest first, at most CHART_RUNS
  // What is warned about: the sentence for failing, layout_changed and stale; none otherwise.
  std::optional<std::string> warning() const;
};

// The health of one source from its runs, newest first. `today` is the Japan date
// "YYYY-MM-DD" the staleness is measured to.
SourceHealth assess_source(const SourceEntry& entry, bool enabled,
                           const std::vector<db::SourceRun>& runs, const std::string& today);

// Every source of the catalogue, in its order, from the store.
std::vector<SourceHealth> assess_sources(const db::Store& store, const std::string& today);

// The section of the report box above the per-source lines: 「注意：国税庁 — …」 for each
// source not ok (switched off ones aside) and each gap warning, then 「詳しくは取得状況」.
// Empty when there is nothing to say.
std::string health_section(const std::vector<SourceHealth>& health);

// The report text with the section put in front of its per-source lines (or at its end).
std::string with_health_section(const std::string& text, const std::string& detail,
                                const std::string& section);

}  // namespace norta::services
