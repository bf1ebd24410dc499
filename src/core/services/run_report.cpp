/*
 * Builds the end-of-run report from the per-source results: totals, toolbar progress and status
 * text, and the message box's kind, title, body and detail. build_run_report tries its cases in a
 * fixed order and returns at the first that holds: fatal error, no sources, all failed on the
 * network, all failed, only store failures, some failed, then the success cases. Each source's
 * line comes from source_report_lines, whose failure reason comes from source_verdict.
 */
#include "services/run_report.h"

#include <algorithm>

#include <fmt/format.h>

#include "services/error_messages.h"
#include "services/failure_text.h"
#include "services/run_progress.h"
#include "text/utf8.h"

namespace norta::services {

namespace {

// Name column width in code points; a longer name is left whole and pushes its columns out.
constexpr std::size_t NAME_WIDTH = 14;
constexpr std::size_t COUNT_WIDTH = 2;

// Paddings count code points, not bytes and not display width.
std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t len = text::cp_length(text);
  if (len < width) out.append(width - len, ' ');
  return out;
}

std::string pad_left(const std::string& text, std::size_t width) {
  const std::size_t len = text::cp_length(text);
  return len < width ? std::string(width - len, ' ') + text : text;
}

constexpr std::string_view MOVED_PAGE_ACTION = "公式サイトのURL変更を確認してください。";

// Counts right-aligned in two places: 5 becomes " 5", while 123 stays as it is.
std::string count(int n) {
  return pad_left(std::to_string(n), COUNT_WIDTH);
}

// 99500 → "99,500": the drop counts can be large.
std::string grouped(int n) {
  // Negative counts print as 0; 1234567 becomes "1,234,567", a comma going before each digit that
  // has a multiple of three digits after it.
  const std::string digits = std::to_string(n < 0 ? 0 : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The digits of an error text once the transfer's status is known: every run of three or more
// digits is a line number, a port or a size, except the socket error number of a reset.
std::string without_status_numbers(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      out += text[i++];
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    const std::string_view run = text.substr(i, j - i);
    out += run.size() >= 3 && run != "10054" ? std::string_view("#") : run;
    i = j;
  }
  return out;
}

// Items the source offered but the run did not keep, each kind on its own line.
std::string drop_lines(const SourceResult& r) {
  std::string out;
  if (r.capped_count > 0) out += "\n    上限により省略 " + grouped(r.capped_count) + " 件";
  if (r.bad_address_count > 0) {
    out += "\n    不正なアドレスのため除外 " + grouped(r.bad_address_count) + " 件";
  }
  return out;
}

RunTotals sum(const std::vector<SourceResult>& per_source) {
  RunTotals t;
  for (const SourceResult& r : per_source) {
    if (!r.waiting_until.empty()) continue;  // not visited: neither worked nor failed
    (r.error_message.empty() ? t.ok : t.failed) += 1;
    t.fetched += r.fetched_count;
    t.matched += r.matched_count;
    t.added += r.added_count;
    t.skipped += r.skipped_count;
    t.store_failed += r.store_failed_count;
  }
  return t;
}

// Appended to a report in which records could not be written, whatever else happened.
std::string store_failure_note(const RunTotals& t) {
  // Empty when nothing failed to store, so callers append it in every case.
  if (t.store_failed == 0) return {};
  return fmt::format(
      "\n\n保存失敗：{} 件の記事をデータベースに保存できませんでした。\n    理由：{}\n    対応：{}",
      t.store_failed, STORE_FAILURE_REASON, STORE_FAILURE_ACTION);
}

}  // namespace

bool all_failed_on_network(const std::vector<SourceResult>& per_source) {
  bool visited = false;
  for (const SourceResult& r : per_source) {
    if (!r.waiting_until.empty()) continue;
    // One source that worked, or failed for a reason other than the network, is enough to answer
    // false.
    if (r.error_message.empty() || r.network_failure == net::NetworkClass::none) return false;
    visited = true;
  }
  // False when every source was waiting, so an all-waiting run does not read as a network failure.
  return visited;
}

std::string proxy_failure_note(const std::vector<SourceResult>& per_source,
                               const net::ProxySetting& proxy) {
  // Only a proxy set by hand has an address to check; an address that does not parse gives no
  // note.
  if (proxy.mode != net::ProxyMode::manual) return {};
  const auto address = net::proxy_host_and_port(proxy.url);
  if (!address) return {};
  // One source failing on the way is enough here, unlike all_failed_on_network, which needs every
  // visited source.
  const bool on_the_way = std::any_of(per_source.begin(), per_source.end(), [](const auto& r) {
    return !r.error_message.empty() && r.network_failure != net::NetworkClass::none;
  });
  if (!on_the_way) return {};
  return fmt::format(
      "プロキシ {}（ポート {}）に接続できませんでした。"
      "取得設定のプロキシのアドレスとポート番号をご確認ください。",
      address->first, address->second);
}

std::optional<HumanizedError> source_verdict(const SourceResult& r) {
  // With no error or no status, the message goes to humanize_error as it stands.
  if (r.error_message.empty() || !r.http_status) return humanize_error(r.error_message);
  // A status of 400 or more is judged from the status alone; a lower one means the site answered,
  // so numbers in the text are masked before reading, keeping a stray number from passing for a
  // status.
  std::optional<HumanizedError> h = *r.http_status >= 400
                                        ? humanize_error("HTTP " + std::to_string(*r.http_status))
                                        : humanize_error(without_status_numbers(r.error_message));
  // The verdict keeps the untouched message as raw, whichever text it was read from.
  if (h) h->raw = r.error_message;
  return h;
}

std::string source_report_lines(const SourceResult& r) {
  // A waiting source shows when it is next visited instead of counts.
  if (!r.waiting_until.empty()) {
    return "・ " + pad_right(r.source_name, NAME_WIDTH) + "  待機中（次回 " + r.waiting_until +
           "）";
  }
  if (!r.error_message.empty()) {
    std::string out = "⚠ " + r.source_name + "  取得できませんでした";
    if (const auto h = source_verdict(r)) {
      out += "\n    理由：" + h->reason;
      out += "\n    対応：" + h->action;
      // The advice cannot be followed inside the program; the address lets the user start.
      if (h->action == MOVED_PAGE_ACTION && !r.site_url.empty()) {
        out += "\n    公式サイト：" + r.site_url;
      }
    }
    // A failed source still lists the items it dropped.
    return out + drop_lines(r);
  }
  // An unchanged page shows neither counts nor drop lines.
  if (r.not_modified) return "✓ " + pad_right(r.source_name, NAME_WIDTH) + "  変更なし";
  // The gaps before 一致, 追加 and 既存 are ideographic spaces.
  std::string line = "✓ " + pad_right(r.source_name, NAME_WIDTH) + "  取得 " +
                     count(r.fetched_count) + "\u3000一致 " + count(r.matched_count) +
                     "\u3000追加 " + count(r.added_count) + "\u3000既存 " + count(r.skipped_count);
  // Calls stored before whose deadline has moved: counted in 既存, named apart.
  if (r.deadline_changed_count > 0) {
    line += "\u3000締切変更 " + std::to_string(r.deadline_changed_count);
  }
  if (r.store_failed_count > 0) line += "\u3000保存失敗 " + std::to_string(r.store_failed_count);
  return line + drop_lines(r);
}

std::string source_report_detail(const std::vector<SourceResult>& per_source) {
  std::string out;
  for (std::size_t i = 0; i < per_source.size(); ++i) {
    if (i > 0) out += "\n";
    out += source_report_lines(per_source[i]);
  }
  return out;
}

std::string fatal_error_text() {
  return current_failure_text();
}

RunReport build_stopped_report(const std::vector<SourceResult>& per_source) {
  RunReport rep;
  rep.outcome = RunOutcome::stopped;
  rep.totals = sum(per_source);
  rep.progress_text = rep.status_text = STOPPED_TEXT;
  rep.box = BoxKind::information;
  rep.title = "更新確認 — 中止";
  // With no results there is neither detail nor totals to show.
  if (per_source.empty()) {
    rep.text = std::string(STOPPED_TEXT) + "。\n\n中止までに取得を終えたソースはありません。";
    return rep;
  }
  rep.detail = source_report_detail(per_source);
  rep.text = fmt::format(
      "{}。{}\n\n{}\n\n"
      "合計：新規追加 {} 件 / 既存 {} 件{}",
      STOPPED_TEXT,
      rep.totals.store_failed > 0 ? std::string(STORE_FAILED_SENTENCE) + "。"
                                  : "中止までに取得を終えたソースの情報は一覧に追加されています。",
      rep.detail, rep.totals.added, rep.totals.skipped, store_failure_note(rep.totals));
  return rep;
}

RunReport build_run_report(const std::vector<SourceResult>& per_source,
                           std::string_view fatal_error, std::string_view now) {
  RunReport rep;
  rep.totals = sum(per_source);
  rep.last_checked = std::string(now);
  rep.header_text = last_check_label(now);
  const RunTotals& t = rep.totals;

  // A fatal error outranks every per-source result; totals and the last check are still set.
  if (!fatal_error.empty()) {
    rep.outcome = RunOutcome::fatal;
    rep.progress_text = rep.status_text = "取得失敗";
    rep.box = BoxKind::error;
    rep.title = "更新確認 — 致命的エラー";
    rep.text = fmt::format("⚠ 取得処理で予期せぬエラーが発生しました。\n\n{}", fatal_error);
    return rep;
  }
  // No sources at all is reported as information, and the status returns to the last check time.
  if (per_source.empty()) {
    rep.outcome = RunOutcome::no_sources;
    rep.progress_text = "完了";
    rep.status_text = last_check_label(now);
    rep.box = BoxKind::information;
    rep.title = "更新確認 — 完了";
    rep.text = "有効なソースがありません。設定ファイルをご確認ください。";
    return rep;
  }

  // Tested before the detail is built, since this case lists only names and leaves out per-source
  // reasons.
  if (all_failed_on_network(per_source)) {
    // One cause for every source: one sentence, and each source on one line.
    for (const SourceResult& r : per_source) {
      if (!rep.detail.empty()) rep.detail += "\n";
      rep.detail += "⚠ " + r.source_name;
    }
    rep.outcome = RunOutcome::all_failed;
    rep.progress_text = rep.status_text = "取得失敗";
    rep.box = BoxKind::warning;
    rep.title = "更新確認 — 取得失敗";
    rep.text = fmt::format(
        "{}\n\n{}\n\n"
        "ネットワーク接続をご確認のうえ、しばらく時間をおいて再度お試しください。{}",
        NETWORK_VERDICT, rep.detail, store_failure_note(t));
    return rep;
  }

  rep.detail = source_report_detail(per_source);
  // Every visited source failed, not all on the network, so each source's reason is shown.
  if (t.ok == 0 && t.failed > 0) {
    rep.outcome = RunOutcome::all_failed;
    rep.progress_text = rep.status_text = "取得失敗";
    rep.box = BoxKind::warning;
    rep.title = "更新確認 — 取得失敗";
    rep.text = fmt::format(
        "⚠ すべてのソースで取得に失敗しました。\n\n{}\n\n"
        "ネットワーク接続をご確認のうえ、しばらく時間をおいて再度お試しください。{}",
        rep.detail, store_failure_note(t));
    return rep;
  }
  // A status starting "一部失敗" stays on screen, since idle_status_text leaves such text in place.
  if (t.failed == 0 && t.store_failed > 0) {
    rep.outcome = RunOutcome::some_failed;
    rep.progress_text = "一部保存失敗";
    rep.status_text = fmt::format("一部失敗：保存失敗 {}件", t.store_failed);
    rep.box = BoxKind::warning;
    rep.title = "更新確認 — 一部保存失敗";
    rep.text = fmt::format(
        "取得した記事の一部を保存できませんでした。\n{}。\n\n{}\n\n"
        "合計：新規追加 {} 件 / 既存 {} 件{}",
        STORE_FAILED_SENTENCE, rep.detail, t.added, t.skipped, store_failure_note(t));
    return rep;
  }
  // Some sources failed: the status gives both the ok and the failed counts.
  if (t.failed > 0) {
    rep.outcome = RunOutcome::some_failed;
    rep.progress_text = "一部取得失敗";
    rep.status_text = fmt::format("一部失敗：{}ソース成功 / {}ソース失敗", t.ok, t.failed);
    rep.box = BoxKind::warning;
    rep.title = "更新確認 — 一部取得失敗";
    // With records lost, neither "完了" nor "added to the list" would be true of every source.
    rep.text = fmt::format(
        "{}{} 件のソースで取得できませんでした。\n"
        "{}。\n\n{}\n\n"
        "合計：新規追加 {} 件 / 既存 {} 件\n\n"
        "補足：一部の省庁サイトは、通信環境やサイト側の制限により取得できない場合があります。"
        "重要な情報は必ず公式サイトで直接確認してください。\n\n"
        "同じソースで失敗が続く場合は、上部の「取得設定」からそのソースを一時的にOFFにできます。{}",
        t.store_failed > 0 ? "" : "取得は完了しましたが、", t.failed,
        t.store_failed > 0 ? STORE_FAILED_SENTENCE
                           : "取得できたソースの情報は一覧に追加されています",
        rep.detail, t.added, t.skipped, store_failure_note(t));
    return rep;
  }

  // From here no source failed and none lost records.
  rep.progress_text = "取得完了";
  rep.status_text = fmt::format("取得完了：新規{}件", t.added);
  rep.box = BoxKind::information;
  // Waiting sources count as unchanged, so a run in which every source waited reads as 変更なし.
  const bool unchanged =
      std::all_of(per_source.begin(), per_source.end(),
                  [](const SourceResult& r) { return r.not_modified || !r.waiting_until.empty(); });
  if (unchanged) {
    rep.outcome = RunOutcome::nothing_new;
    rep.title = "更新確認 — 変更なし";
    rep.text = "前回の確認から、どのソースにも変更はありませんでした。\n\n" + rep.detail;
  } else if (t.added == 0 && t.matched == 0) {
    rep.outcome = RunOutcome::no_match;
    rep.title = "更新確認 — 一致なし";
    rep.text = fmt::format(
        "取得は完了しましたが（合計 {} "
        "件取得）、登録キーワードに一致する新着候補はありませんでした。"
        "\n\n{}\n\n"
        "確認対象を広げる場合は、ツールバーの「キーワード編集」から監視語を追加してください。",
        t.fetched, rep.detail);
  } else if (t.added == 0) {
    // Matches were found, but every one was already stored.
    rep.outcome = RunOutcome::nothing_new;
    rep.title = "更新確認 — 新着なし";
    rep.text = fmt::format(
        "取得は完了しました（{} 件取得、{} 件一致）。\n\n{}\n\n"
        "{} 件はすべて既に取り込み済みの案件で、新規追加はありません。",
        t.fetched, t.matched, rep.detail, t.skipped);
  } else {
    rep.outcome = RunOutcome::added;
    rep.title = "更新確認 — 完了";
    // The three gaps after 件 are ideographic spaces.
    rep.text = fmt::format(
        "✔ 更新確認が完了しました。\n\n{}\n\n"
        "合計 取得 {} 件\u3000一致 {} 件\u3000新規追加 {} 件\u3000既存 {} 件",
        rep.detail, t.fetched, t.matched, t.added, t.skipped);
  }
  return rep;
}

}  // namespace norta::services
