/*
 * Turns a finished source run into its history row and decides whether the page validators for the
 * next conditional request are saved, dropped or left. record_source_run writes the row built by
 * history_row before it settles the validators. The row draws its outcome from run_outcome, its
 * page name from answered_label and its date facts from note_item_dates, while validator_basis
 * digests the matching the validators were saved under.
 */
#include "services/run_history.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "services/catalogue.h"
#include "services/fetcher.h"

namespace norta::services {

namespace {

// Days since the epoch of a "YYYY-MM-DD" date, or none.
std::optional<int> day_number(const std::string& date) {
  // Fewer than ten characters cannot hold YYYY-MM-DD; longer text, such as a time after the date,
  // is accepted.
  if (date.size() < 10) return std::nullopt;
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  // The widths cap each field, so "2024-03-05T10:00" reads as 2024, 3 and 5.
  if (std::sscanf(date.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m},
                                        std::chrono::day{d}};
  if (!ymd.ok()) return std::nullopt;
  return static_cast<int>(std::chrono::sys_days{ymd}.time_since_epoch().count());
}

}  // namespace

void note_item_dates(const std::vector<sources::SourceItem>& items, RunFacts& facts) {
  std::vector<int> days;
  for (const sources::SourceItem& item : items) {
    const std::optional<int> day = day_number(item.published_date);
    if (!day) continue;
    days.push_back(*day);
    const std::string date = item.published_date.substr(0, 10);
    if (facts.newest_item_date.empty() || date > facts.newest_item_date) {
      facts.newest_item_date = date;
    }
    if (facts.oldest_item_date.empty() || date < facts.oldest_item_date) {
      facts.oldest_item_date = date;
    }
  }
  std::sort(days.begin(), days.end());
  // Duplicates go first, so items on the same day add no zero gaps: days 1, 1, 3 give one gap of
  // 2.
  days.erase(std::unique(days.begin(), days.end()), days.end());
  if (days.size() < 2) return;
  std::vector<int> gaps;
  for (std::size_t i = 1; i < days.size(); ++i) gaps.push_back(days[i] - days[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  const std::size_t n = gaps.size();
  // Days 1, 3, 4, 10 give gaps 1, 2, 6 and a median of 2; days 0, 1, 3, 6, 10 give gaps 1, 2, 3, 4
  // and the mean of the middle two, 2.5.
  facts.median_gap_days =
      n % 2 == 1 ? gaps[n / 2] : (static_cast<double>(gaps[n / 2 - 1]) + gaps[n / 2]) / 2.0;
}

std::string validator_basis(const std::vector<db::Keyword>& keywords, int max_items) {
  // The limit leads and each keyword adds one line, so any change to a keyword, its order or the
  // limit changes the basis.
  std::string text = std::to_string(max_items);
  for (const db::Keyword& k : keywords) {
    text += '\n';
    text += k.text;
    text += '\t';
    text += k.category;
    text += k.enabled ? "\t1" : "\t0";
  }
  // A digest (FNV-1a), not the text: the list may be long. It must read the same in every
  // process and every build, which std::hash does not promise.
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return std::to_string(h) + ":" + std::to_string(text.size());
}

std::string answered_label(const SourceEntry& entry, int answer_index) {
  if (answer_index <= 0) return {};
  if (entry.reader == Reader::meti) return answer_index == 1 ? "feed" : "press_page";
  if (entry.reader == Reader::two_candidates) return answer_index == 1 ? "first" : "second";
  return "page";
}

std::string run_outcome(const SourceResult& result) {
  // An unchanged page is its own outcome whatever the error message holds.
  if (result.not_modified) return db::OUTCOME_NOT_MODIFIED;
  if (result.error_message.empty()) {
    return result.store_failed_count > 0 ? db::OUTCOME_STORE : db::OUTCOME_OK;
  }
  // A site's error status outranks how far the run got; a lower status with an error falls
  // through.
  if (result.http_status && *result.http_status >= 400) return db::OUTCOME_HTTP_STATUS;
  if (result.facts.answer_index > 0) return db::OUTCOME_EXTRACTION;  // answered, unreadable
  return db::OUTCOME_NETWORK;
}

db::SourceRun history_row(const SourceEntry& entry, const SourceResult& result) {
  const RunFacts& f = result.facts;
  db::SourceRun row;
  row.source_id = entry.id;
  row.started_at = f.started_at;
  row.duration_ms = f.duration_ms;
  row.outcome = run_outcome(result);
  if (result.http_status) row.http_status = *result.http_status;
  if (result.failure_kind != net::FailureKind::none) {
    row.network_kind = std::string(net::failure_kind_name(result.failure_kind));
  }
  if (!result.not_modified) row.error = result.error_message;
  row.entries_found = result.fetched_count;
  row.matched = result.matched_count;
  row.added = result.added_count;
  row.store_failed = result.store_failed_count;
  row.body_bytes = static_cast<std::int64_t>(f.body_bytes);
  row.answer_index = f.answer_index;
  row.answered_by = answered_label(entry, f.answer_index);
  row.max_items = f.max_items;
  row.newest_item_date = f.newest_item_date;
  row.oldest_item_date = f.oldest_item_date;
  row.median_gap_days = f.median_gap_days;
  return row;
}

void record_source_run(const db::Store& store, const SourceEntry& entry, const SourceResult& result,
                       const std::string& basis, const db::BusyWait& wait) {
  // The row goes in first, so every run is recorded whatever happens to the validators.
  db::insert_source_run(store, history_row(entry, result), wait);
  if (result.not_modified) return;
  if (result.store_failed_count > 0) {
    // Dropping them makes the next run read the page in full and retry the items not kept.
    db::drop_validators(store, entry.id, wait);
    return;
  }
  // Anything short of every item matched and kept leaves the page to be read in full again.
  const bool complete = result.error_message.empty() && result.error_count == 0 &&
                        result.bad_address_count == 0 && result.facts.answer_index > 0;
  if (!complete) return;
  const db::PageValidators& v = result.facts.validators;
  // A page answering without ETag or Last-Modified leaves nothing to send, so older validators go.
  if (v.etag.empty() && v.last_modified.empty()) {
    db::drop_validators(store, entry.id, wait);
    return;
  }
  db::save_validators(store, entry.id, result.facts.answer_url, v, basis, wait);
}

}  // namespace norta::services
