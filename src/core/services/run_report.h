#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_messages.h"
#include "services/fetcher.h"

// The end of an update run as the user sees it: the outcome, the toolbar texts and the report
// box with one block per source. A pure function of the run's results, shared by the window
// and the probe.
namespace norta::services {

enum class RunOutcome {
  fatal,       // the run as a whole failed
  no_sources,  // every source switched off
  all_failed,
  some_failed,
  no_match,     // none failed, nothing matched
  nothing_new,  // none failed, matches were all stored already
  added,        // none failed, new articles stored
  stopped,      // the user stopped the run; the sources done by then are kept
};

enum class BoxKind { information, warning, error };

struct RunTotals {
  int ok = 0;       // sources without an error text
  int failed = 0;   // sources with one
  int fetched = 0;  // the four sums run over every source, failed ones included
  int matched = 0;
  int added = 0;
  int skipped = 0;
  int store_failed = 0;  // records the store could not write
};

// What a store failure means for the user: the disk or the database, not the source.
inline constexpr const char* STORE_FAILURE_REASON =
    "パソコンのディスクまたはデータベースファイルに問題があり、書き込みができませんでした。";
inline constexpr const char* STORE_FAILURE_ACTION =
    "ディスクの空き容量と、プログラムのフォルダ内「data」フォルダへの書き込み権限をご確認ください。"
    "ほかにノルタを起動している場合は閉じてから、再度「更新確認」を実行してください。";

// Leads the report when every source failed on the way to its site: then the cause is the
// user's network (or its proxy), not nine sites at once.
inline constexpr const char* NETWORK_VERDICT =
    "インターネットに接続できませんでした。社内ネットワークの場合は、"
    "プロキシ設定（取得設定）を情報システム部門にご確認ください。";
inline constexpr const char* STOPPED_TEXT = "中止しました";
// Stands where a report would say that what was fetched is in the list, when some of it is not.
inline constexpr const char* STORE_FAILED_SENTENCE =
    "保存できなかった情報があります（保存失敗の行をご確認ください）";

struct RunReport {
  RunOutcome outcome = RunOutcome::added;
  RunTotals totals;
  std::string last_checked;   // the `last_checked` value to store
  std::string header_text;    // "最終確認：" and that value
  std::string progress_text;  // beside the bar
  std::string status_text;    // the run status text of the toolbar
  BoxKind box = BoxKind::information;
  std::string title;
  std::string text;
  std::string detail;  // the per-source lines inside `text`, empty when the box has none
};

// `fatal_error` is the kind name, ": " and message of a failure that ended the run, or empty;
// `now` is the new `last_checked` text (last_checked_text()).
RunReport build_run_report(const std::vector<SourceResult>& per_source,
                           std::string_view fatal_error, std::string_view now);

// The report of a run the user stopped: the sources done by then, nothing stored as the time of
// the last check (`last_checked` stays empty).
RunReport build_stopped_report(const std::vector<SourceResult>& per_source);

// Whether every source of the run failed on the way to its site (name, refusal, time-out,
// proxy), whatever the mix of these; false for an empty run.
bool all_failed_on_network(const std::vector<SourceResult>& per_source);

// With a manual proxy, a run in which some source failed on the way to its site names the proxy
// it went through: 「プロキシ proxy.corp（ポート 3128）に接続できませんでした。…」. Empty
// otherwise, as the system's proxy is the system's to name.
std::string proxy_failure_note(const std::vector<SourceResult>& per_source,
                               const net::ProxySetting& proxy);

// The reason and action shown for a failed source: from the transfer's status when the run has
// it (a status of 400 or more decides alone; below that, no number in the text is read as a
// status), else from the error text. humanize_error itself is unchanged.
std::optional<HumanizedError> source_verdict(const SourceResult& result);

// One source's block: a "✓" line, or a "⚠" line with the reason and the action beneath it (and,
// where the advice is to look for the page's new address, the site's top page); beneath either,
// a line for each kind of item it dropped (past a cap, an address that cannot be stored).
std::string source_report_lines(const SourceResult& result);

// Every source's block in run order, joined by line breaks.
std::string source_report_detail(const std::vector<SourceResult>& per_source);

// The fatal error text of a failure that escaped the run (call inside its catch block).
std::string fatal_error_text();

}  // namespace norta::services
