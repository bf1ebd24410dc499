#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/source_runs.h"
#include "services/sources/base.h"

namespace norta::services {

struct SourceEntry;
struct SourceResult;

// What the run notes of one source beside its counts, for the source's history and for the
// validators of its next conditional request.
struct RunFacts {
  std::string source_id;
  std::string started_at;  // Japan wall-clock time
  std::int64_t duration_ms = 0;
  int max_items = 0;
  // The page that answered with a body (see SourceClient::Answer); index 0 when none did.
  int answer_index = 0;
  std::string answer_url;
  std::size_t body_bytes = 0;
  db::PageValidators validators;
  // Over every item the adapter returned, matched or not.
  std::string newest_item_date;
  std::string oldest_item_date;
  std::optional<double> median_gap_days;
};

// Fills the date facts from the items the adapter returned.
void note_item_dates(const std::vector<sources::SourceItem>& items, RunFacts& facts);

// What a page's validators were saved under: the keywords matched with and the item limit. A
// page found unchanged is only as good as the matching it was read with.
std::string validator_basis(const std::vector<db::Keyword>& keywords, int max_items);

// The name the history gives the page that answered: "feed" / "press_page" for METI, "first" /
// "second" for a source with two candidates, "page" otherwise; empty for none.
std::string answered_label(const SourceEntry& entry, int answer_index);

// The stored outcome of a source's run.
std::string run_outcome(const SourceResult& result);

// The history row of a finished source run.
db::SourceRun history_row(const SourceEntry& entry, const SourceResult& result);

// Adds the source's run to its history and keeps or drops its validators: saved only when every
// item was matched and every kept item stored, dropped after any store failure, left as they
// were after a failure of the source or an unchanged page.
void record_source_run(const db::Store& store, const SourceEntry& entry, const SourceResult& result,
                       const std::string& basis, const db::BusyWait& wait = {});

}  // namespace norta::services
