#pragma once
#include <fmt/format.h>
#include <string>

#include "db/database.h"
#include "db/source_runs.h"
#include "services/catalogue.h"

// A run history in which each state shows: the Tax Agency's page collapsed from 30 entries to
// 2, METI's feed gave way to its press page, the Consumer Affairs Agency failed three times,
// the Ministry of Justice has published nothing for months, and the SME Agency is switched off.
// The other sources read 28 to 30 entries a run.
namespace norta::testing {

inline constexpr const char* HEALTH_TODAY = "2026-12-03";

inline db::SourceRun health_run(const std::string& id, int day, int entries, int answer = 1) {
  db::SourceRun r;
  r.source_id = id;
  r.started_at = fmt::format("2026-11-{:02}T09:30:00", day);
  r.duration_ms = 400;
  r.outcome = db::OUTCOME_OK;
  r.entries_found = entries;
  r.max_items = 30;
  r.answer_index = answer;
  r.answered_by = answer == 1 ? "first" : "second";
  r.body_bytes = 40000;
  r.newest_item_date = fmt::format("2026-11-{:02}", day);
  r.oldest_item_date = "2026-10-01";
  r.median_gap_days = 1.0;
  return r;
}

inline void seed_health_history(const db::Store& store) {
  for (const services::SourceEntry& entry : services::SOURCES) {
    db::set_app_state(store, "source_enabled." + entry.id, entry.id == "sme" ? "false" : "true");
    for (int day = 1; day <= 30; ++day) {
      const int usual = entry.id == "nta" ? 30 : 28 + static_cast<int>(day % 3);
      db::SourceRun r = health_run(entry.id, day, usual);
      if (entry.id == "nta" && day > 27) r.entries_found = 2;
      if (entry.id == "meti" && day > 28) r.answer_index = 2;
      if (entry.id == "caa" && day > 27) {
        r.outcome = db::OUTCOME_HTTP_STATUS;
        r.http_status = 503;
        r.error = "HTTP 503 Service Unavailable";
        r.entries_found = 0;
        r.answer_index = 0;
      }
      if (entry.id == "moj") r.newest_item_date = "2026-08-20";
      db::insert_source_run(store, r);
    }
  }
}

}  // namespace norta::testing
