#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/sqlite.h"

// The history of each source's runs and the validators kept for conditional requests. Both are
// tables of their own beside the articles: nothing stored before them is rewritten.
namespace norta::db {

// How many runs of one source the history keeps; older rows are dropped as new ones come.
inline constexpr int SOURCE_RUNS_KEPT = 200;

// The outcome of one run of a source, as stored.
inline constexpr const char* OUTCOME_OK = "ok";
inline constexpr const char* OUTCOME_NOT_MODIFIED = "not_modified";
inline constexpr const char* OUTCOME_HTTP_STATUS = "http_status";
inline constexpr const char* OUTCOME_NETWORK = "network";
inline constexpr const char* OUTCOME_EXTRACTION = "extraction";
inline constexpr const char* OUTCOME_STORE = "store_failure";

struct SourceRun {
  std::int64_t id = 0;
  std::string source_id;
  std::string started_at;  // Japan wall-clock time, "2026-12-17T09:30:00"
  std::int64_t duration_ms = 0;
  std::string outcome;
  std::optional<std::int64_t> http_status;
  std::string network_kind;  // the failure kind's name, empty when none
  std::string error;         // the source's error text, empty when it worked
  int entries_found = 0;     // the items the adapter returned, before matching
  int matched = 0;
  int added = 0;
  int store_failed = 0;
  std::int64_t body_bytes = 0;
  // Which page answered: "feed" or "press_page" for METI, "first" or "second" for a source
  // with two candidate pages, "page" for the others; empty when none did.
  std::string answered_by;
  int answer_index = 0;          // 1 for a first choice, 2 for a fallback, 0 for none
  int max_items = 0;             // the item limit the run read under
  std::string newest_item_date;  // YYYY-MM-DD of every item found, matched or not; or empty
  std::string oldest_item_date;
  std::optional<double> median_gap_days;  // between consecutive distinct item dates
};

// Creates the tables when missing; called inside the store's migration.
void create_source_run_tables(Connection& conn);

// Adds a run and drops that source's runs beyond SOURCE_RUNS_KEPT.
void insert_source_run(const Store& store, const SourceRun& run, const BusyWait& wait = {});
// A source's runs, newest first, at most `limit`.
std::vector<SourceRun> fetch_source_runs(const Store& store, const std::string& source_id,
                                         int limit = SOURCE_RUNS_KEPT);

// The validators of one address, sent back as If-None-Match / If-Modified-Since.
struct PageValidators {
  std::string etag;
  std::string last_modified;
};
using ValidatorMap = std::map<std::string, PageValidators>;

// The validators saved under `basis` (what the run matched with: keywords and limit). Those of
// another basis are passed over: a new keyword or limit must read every page again.
ValidatorMap load_validators(const Store& store, const std::string& basis,
                             const BusyWait& wait = {});
// Replaces what is kept for the source with the one address that answered.
void save_validators(const Store& store, const std::string& source_id, const std::string& url,
                     const PageValidators& validators, const std::string& basis,
                     const BusyWait& wait = {});
void drop_validators(const Store& store, const std::string& source_id, const BusyWait& wait = {});
// Every validator, on a connection inside the caller's transaction (the store's clear).
void clear_validators(Connection& conn);

}  // namespace norta::db
