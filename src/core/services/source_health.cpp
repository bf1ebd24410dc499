/*
 * Judges each catalogue source's health from its stored run history, newest first. assess_sources
 * reads each catalogue-enabled source's switch and runs from the store and hands them to
 * assess_source. assess_source drops 304 runs, fills the counts, chart and dates, then picks one
 * state in a fixed order: disabled, failing, layout change by count, by extraction or by answer
 * index, then stale. health_section turns the resulting warnings and gap notes into lines for the
 * report box, and with_health_section puts them in front of the per-source detail.
 */
#include "services/source_health.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "services/error_messages.h"
#include "services/settings.h"

namespace norta::services {

namespace {

using db::SourceRun;

constexpr const char* LAYOUT_SENTENCE = "ページの構成が変わった可能性があります";
constexpr const char* LAYOUT_ACTION =
    "公式サイトの一覧ページを開いて、新しい発表が載っていないか直接確認してください。";
constexpr const char* STALE_ACTION =
    "公式サイトを開いて、掲載が続いているか（ページの場所が変わっていないか）確認してください。";
constexpr const char* GAP_SENTENCE = "前回の確認以降の一部を取得できていない可能性があります";
constexpr const char* FAILING_ACTION =
    "公式サイトが開けるか確認し、続く場合は「取得設定」でこのソースを一時的にOFFにしてください。";
constexpr const char* DISABLED_SENTENCE = "取得設定でOFFになっています";

// OK, store and extraction outcomes all mean the site replied; a 304 is not counted as answered.
bool answered(const SourceRun& r) {
  return r.outcome == db::OUTCOME_OK || r.outcome == db::OUTCOME_STORE ||
         r.outcome == db::OUTCOME_EXTRACTION;
}

// Only HTTP-status and network outcomes are failures, so an extraction outcome never extends
// consecutive_failures.
bool failed(const SourceRun& r) {
  return r.outcome == db::OUTCOME_HTTP_STATUS || r.outcome == db::OUTCOME_NETWORK;
}

// Unlike answered, a 304 counts here and can set last_success, while an extraction outcome cannot.
bool succeeded(const SourceRun& r) {
  return r.outcome == db::OUTCOME_OK || r.outcome == db::OUTCOME_STORE ||
         r.outcome == db::OUTCOME_NOT_MODIFIED;
}

// Reads the leading YYYY-MM-DD of a date or timestamp as days since 1970-01-01, so 1970-01-02
// gives 1. Text under 10 chars, unparsed fields or an impossible date such as 2024-02-30 give
// nullopt.
std::optional<int> day_number(const std::string& date) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  if (date.size() < 10 || std::sscanf(date.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m},
                                        std::chrono::day{d}};
  if (!ymd.ok()) return std::nullopt;
  return static_cast<int>(std::chrono::sys_days{ymd}.time_since_epoch().count());
}

// Taken by value so sorting leaves the caller's order alone; every caller here passes a non-empty
// vector. For {3, 9, 5, 1} the sorted middle pair 3 and 5 gives 4.0.
template <typename T>
double median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? static_cast<double>(values[n / 2])
                    : (static_cast<double>(values[n / 2 - 1]) + values[n / 2]) / 2.0;
}

// The meti reader's second way is its press page after the feed; every other reader's is a second
// candidate page.
std::string fallback_sentence(const SourceEntry& entry) {
  if (entry.reader == Reader::meti) {
    return std::string(LAYOUT_SENTENCE) +
           "（RSSフィードから読めず、報道発表ページから取得しています）";
  }
  return std::string(LAYOUT_SENTENCE) +
         "（第1候補のページから読めず、第2候補のページから取得しています）";
}

// The usual count: the median entries of up to USUAL_RUNS earlier runs that returned entries,
// under the limit of the latest run (a change of limit starts the count afresh). Earlier runs
// that were themselves below a quarter of the usual count are passed over, so a page that
// stays collapsed keeps being named instead of becoming the new usual after a few runs.
std::optional<int> usual_entries(const std::vector<const SourceRun*>& read) {
  std::vector<int> older;  // newest first
  for (std::size_t i = 1; i < read.size(); ++i) {
    // read[0] is the latest run; the scan stops at the first older run with another limit, so only
    // runs under the same limit feed the count.
    if (read[i]->max_items != read[0]->max_items) break;
    if (answered(*read[i]) && read[i]->entries_found > 0) older.push_back(read[i]->entries_found);
  }
  if (older.empty()) return std::nullopt;
  // The median of up to USUAL_RUNS values of older, starting at index from.
  const auto window_median = [&](std::size_t from) {
    const auto first = older.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last =
        older.begin() + static_cast<std::ptrdiff_t>(std::min(older.size(), from + USUAL_RUNS));
    return static_cast<int>(median(std::vector<int>(first, last)));
  };
  // The longest run of newest entries all below a quarter of the usual count of the runs
  // before them is the collapse itself, and is left out.
  for (std::size_t skip = older.size() - 1; skip > 0; --skip) {
    // Example: older {2, 3, 20, 24, 22}. Skip 4 gives usual 22 but 20×4 is not below it; skip 3
    // gives 23 and fails on 20; skip 2 gives median 22, and 2×4 and 3×4 are below 22, so 22 is
    // returned.
    const int usual = window_median(skip);
    bool collapsed = true;
    for (std::size_t i = 0; i < skip && collapsed; ++i) {
      collapsed = older[i] * LAYOUT_DIVISOR < usual;
    }
    if (collapsed) return usual;
  }
  // No newest values were collapsed (or only one value exists): the median of the newest
  // USUAL_RUNS.
  return window_median(0);
}

}  // namespace

const char* health_state_name(HealthState state) {
  switch (state) {
    case HealthState::ok:
      return "ok";
    case HealthState::failing:
      return "failing";
    case HealthState::layout_changed:
      return "layout_changed";
    case HealthState::stale:
      return "stale";
    case HealthState::disabled:
      return "disabled";
  }
  // Reached only for a value outside the listed states.
  return "ok";
}

std::optional<std::string> SourceHealth::warning() const {
  // A disabled source has a sentence but is never warned about here.
  if (state == HealthState::ok || state == HealthState::disabled || sentence.empty()) {
    return std::nullopt;
  }
  return sentence;
}

SourceHealth assess_source(const SourceEntry& entry, bool enabled,
                           const std::vector<SourceRun>& runs, const std::string& today) {
  SourceHealth h;
  h.source_id = entry.id;
  h.source_name = entry.name;
  // A 304 enters neither the counts nor the state: the source keeps the state of its last read.
  std::vector<const SourceRun*> read;
  for (const SourceRun& r : runs) {
    if (r.outcome != db::OUTCOME_NOT_MODIFIED) read.push_back(&r);
  }
  // Checked on the raw runs, since read has the 304s removed.
  h.last_run_unchanged = !runs.empty() && runs.front().outcome == db::OUTCOME_NOT_MODIFIED;
  // Scans every run, 304s included, for the newest success's start time.
  for (const SourceRun& r : runs) {
    if (succeeded(r)) {
      h.last_success = r.started_at;
      break;
    }
  }
  for (const SourceRun* r : read) {
    if (!r->error.empty()) {
      h.last_error = r->error;
      break;
    }
  }
  // Inserting at the front turns newest-first into oldest-first while keeping the CHART_RUNS
  // newest reads.
  for (std::size_t i = 0; i < read.size() && i < CHART_RUNS; ++i) {
    h.chart.insert(h.chart.begin(), read[i]->entries_found);
  }
  // Counts failed reads from the newest back to the first read that did not fail.
  while (h.consecutive_failures < static_cast<int>(read.size()) &&
         failed(*read[h.consecutive_failures])) {
    ++h.consecutive_failures;
  }
  for (const SourceRun* r : read) {
    if (answered(*r) && !r->newest_item_date.empty()) {
      h.newest_item_date = r->newest_item_date;
      break;
    }
  }
  if (!read.empty()) {
    h.entries_last_run = read[0]->entries_found;
    h.usual_entries = usual_entries(read);
  }

  // The history fields above are filled for a switched-off source too; only the judgement stops
  // here.
  if (!enabled) {
    h.state = HealthState::disabled;
    h.sentence = DISABLED_SENTENCE;
    return h;
  }
  // With no read run the state stays ok with no sentence.
  if (read.empty()) return h;
  const SourceRun& last = *read[0];

  const bool ever_succeeded = !h.last_success.empty();
  // Failing needs FAILING_RUNS failures in a row, or any streak when nothing ever succeeded: a new
  // source whose only run timed out is failing at once.
  if (h.consecutive_failures >= FAILING_RUNS || (h.consecutive_failures > 0 && !ever_succeeded)) {
    h.state = HealthState::failing;
    h.sentence = ever_succeeded
                     ? fmt::format("{}回続けて取得できませんでした", h.consecutive_failures)
                     : std::string("まだ一度も取得できていません");
    const std::optional<HumanizedError> why = humanize_error(h.last_error);
    if (why) h.sentence += "（" + why->reason + "）";
    // A known error's own action is followed by the advice to switch the source off; an unknown
    // one gets FAILING_ACTION alone.
    h.action = why ? why->action + "続く場合は「取得設定」でこのソースを一時的にOFFにしてください。"
                   : FAILING_ACTION;
    return h;
  }
  // A newest read that did not answer yet did not make the source failing leaves the state ok and
  // skips every later check.
  if (!answered(last)) return h;

  // The gap warning stands beside any state: the list's oldest entry is newer than the last
  // run that read the source, so what was published in between may have scrolled off.
  for (std::size_t i = 1; i < read.size(); ++i) {
    // Compares with the newest earlier answered run that was not an extraction failure; only that
    // one run is looked at.
    if (!answered(*read[i]) || read[i]->outcome == db::OUTCOME_EXTRACTION) continue;
    const std::string previous = read[i]->started_at.substr(0, 10);
    // Dates compare as text, so both must be YYYY-MM-DD: an oldest entry of 2024-05-10 against a
    // previous run on 2024-05-03 means that week may be missing.
    if (!last.oldest_item_date.empty() && last.oldest_item_date > previous) {
      h.gap_warning = fmt::format("{}（一覧の最も古い掲載 {}、前回の確認 {}）", GAP_SENTENCE,
                                  last.oldest_item_date, previous);
    }
    break;
  }

  const int found = last.entries_found;
  // Example: usual 20 and found 4 gives 16 < 20, a layout change; found 5 gives 20, not below.
  // Zero found counts whenever a usual count exists.
  if (h.usual_entries && (found == 0 || found * LAYOUT_DIVISOR < *h.usual_entries)) {
    h.state = HealthState::layout_changed;
    h.sentence = fmt::format("{}（通常 {} 件 → {} 件）", LAYOUT_SENTENCE, *h.usual_entries, found);
    h.action = LAYOUT_ACTION;
    return h;
  }
  // Without a usual count, zero items from an extraction outcome still count as a layout change.
  if (found == 0 && last.outcome == db::OUTCOME_EXTRACTION) {
    h.state = HealthState::layout_changed;
    h.sentence = std::string(LAYOUT_SENTENCE) + "（項目を読み取れませんでした）";
    h.action = LAYOUT_ACTION;
    return h;
  }
  // A latest answer at index 2 or more is a layout change when one of up to USUAL_RUNS earlier
  // answered runs with a nonzero index answered at index 1.
  if (last.answer_index >= 2) {
    int looked = 0;
    for (std::size_t i = 1; i < read.size() && looked < USUAL_RUNS; ++i) {
      if (!answered(*read[i]) || read[i]->answer_index == 0) continue;
      ++looked;
      if (read[i]->answer_index == 1) {
        h.state = HealthState::layout_changed;
        h.sentence = fallback_sentence(entry);
        h.action = LAYOUT_ACTION;
        return h;
      }
    }
  }

  // Needs both dates readable. Example: newest 2024-04-01, today 2024-05-01 gives age 30; with a
  // median gap of 5 days, 30 > 14 and 30 > 20, so stale.
  const std::optional<int> now = day_number(today);
  const std::optional<int> newest = day_number(h.newest_item_date);
  if (now && newest) {
    std::vector<double> gaps;
    for (const SourceRun* r : read) {
      if (gaps.size() >= USUAL_RUNS) break;
      if (answered(*r) && r->median_gap_days) gaps.push_back(*r->median_gap_days);
    }
    const int age = *now - *newest;
    // With no gaps recorded the gap is 0, so any age over STALE_MIN_DAYS is stale.
    const double gap = gaps.empty() ? 0.0 : median(gaps);
    if (age > STALE_MIN_DAYS && age > STALE_GAP_FACTOR * gap) {
      h.state = HealthState::stale;
      // The shown gap is rounded to the nearest day, at least 1: a 0.3-day gap reads as 1.
      h.sentence = gaps.empty()
                       ? fmt::format("{} 以降、新しい掲載がありません", h.newest_item_date)
                       : fmt::format("{} 以降、新しい掲載がありません（通常は約 {} 日おき）",
                                     h.newest_item_date, std::max(1, static_cast<int>(gap + 0.5)));
      h.action = STALE_ACTION;
    }
  }
  return h;
}

std::vector<SourceHealth> assess_sources(const db::Store& store, const std::string& today) {
  std::vector<SourceHealth> out;
  for (const SourceEntry& entry : SOURCES) {
    // Catalogue entries with enabled false are left out; the user's switch only decides between
    // disabled and judged.
    if (!entry.enabled) continue;
    const bool on =
        source_switched_on(entry.id, db::get_app_state(store, source_enabled_key(entry.id)));
    out.push_back(assess_source(entry, on, db::fetch_source_runs(store, entry.id), today));
  }
  return out;
}

std::string health_section(const std::vector<SourceHealth>& health) {
  std::string out;
  for (const SourceHealth& h : health) {
    if (const auto warning = h.warning()) {
      out += "注意：" + h.source_name + " — " + *warning + "\n";
    }
    // Gap warnings of a switched-off source are dropped, as its warning() is.
    if (!h.gap_warning.empty() && h.state != HealthState::disabled) {
      out += "注意：" + h.source_name + " — " + h.gap_warning + "\n";
    }
  }
  if (out.empty()) return out;
  return out + "詳しくは取得状況";
}

std::string with_health_section(const std::string& text, const std::string& detail,
                                const std::string& section) {
  // Puts the section before the first occurrence of detail; with detail empty or not found,
  // appends it after a blank line.
  if (section.empty()) return text;
  const std::size_t at = detail.empty() ? std::string::npos : text.find(detail);
  if (at == std::string::npos) return text + "\n\n" + section;
  return text.substr(0, at) + section + "\n\n" + text.substr(at);
}

}  // namespace norta::services
