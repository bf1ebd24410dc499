/*
 * Tests for turning per-source fetch results into the run report, its progress updates and the
 * recorded last check. Each test builds `SourceResult` values with `ok` and `failed`, then sets
 * extra fields such as the network class, HTTP status, site URL or store-failure counts. It then
 * compares the text that `build_run_report`, `build_stopped_report`, `source_report_lines` and
 * `source_report_detail` produce. The `FinishRun` tests go further: `finish_run` writes the
 * last-check time into a real temporary store, and `stored_last_check_display` reads it back, so a
 * run's outcome decides whether that stored time moves.
 */
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/database.h"
#include "db/sqlite.h"
#include "services/run_finish.h"
#include "services/run_progress.h"
#include "services/run_report.h"
#include "services/settings.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

namespace norta::services {
namespace {

// Fixed check time passed as the run's time; the header and `last_checked` are expected to echo it
// unchanged.
const char* NOW = "2026-05-15 09:30";

// A successful source: `error_message` stays at its default, and the reports treat that as success
// whatever the counts.
SourceResult ok(std::string name, int fetched, int matched, int added, int skipped) {
  SourceResult r;
  r.source_name = std::move(name);
  r.source_type = "省庁HTML";
  r.fetched_count = fetched;
  r.matched_count = matched;
  r.added_count = added;
  r.skipped_count = skipped;
  return r;
}

// Matched, added and skipped are zero, but `fetched` may be set, so a failed source can still
// report pages it fetched.
SourceResult failed(std::string name, std::string error, int fetched = 0) {
  SourceResult r = ok(std::move(name), fetched, 0, 0, 0);
  r.error_message = std::move(error);
  return r;
}

// Names are padded with spaces to 14 code points, then two spaces lead into the counts. For
// example, 𠮷野家 is 3 code points (more in UTF-8 bytes), so it gets 11 spaces; names of 14 or more
// are neither padded nor cut. Each count is a space plus a width-two right-aligned number, so 3
// shows as "  3" and 120 as " 120".
TEST(RunReport, SourceLinesPadByCodePoints) {
  struct Case {
    SourceResult result;
    std::string lines;
  };
  const std::vector<Case> cases = {
      // A 6-character name gets 8 filling spaces; counts below 10 one leading space.
      {ok("厚生労働省X", 3, 1, 1, 0),
       "✓ 厚生労働省X" + std::string(8, ' ') + "  取得  3\u3000一致  1\u3000追加  1\u3000既存  0"},
      {ok("𠮷野家", 30, 12, 10, 2),
       "✓ 𠮷野家" + std::string(11, ' ') + "  取得 30\u3000一致 12\u3000追加 10\u3000既存  2"},
      {ok("e-Gov パブリックコメント", 120, 5, 0, 5),  // 16 characters: no fill, no cut
       "✓ e-Gov パブリックコメント  取得 120\u3000一致  5\u3000追加  0\u3000既存  5"},
      {ok("ABCDEFGHIJKLMN", 0, 0, 0, 0),
       "✓ ABCDEFGHIJKLMN  取得  0\u3000一致  0\u3000追加  0\u3000既存  0"},
      {failed("国税庁", "HTTP 404", 7),
       "⚠ 国税庁  取得できませんでした\n"
       "    理由：取得先ページが移動または削除された可能性があります。\n"
       "    対応：公式サイトのURL変更を確認してください。"},
  };
  for (const Case& c : cases) EXPECT_EQ(source_report_lines(c.result), c.lines);

  // Calls stored before whose deadline moved are named after 既存, which counts them.
  SourceResult moved = ok("e-Gov パブリックコメント", 40, 6, 1, 5);
  // The moved-deadline count is appended after 既存 with an ideographic space, only when it is
  // nonzero here.
  moved.deadline_changed_count = 2;
  EXPECT_EQ(source_report_lines(moved),
            "✓ e-Gov パブリックコメント  取得 40\u3000一致  6\u3000追加  1\u3000既存  5"
            "\u3000締切変更 2");
}

TEST(RunReport, EightSucceedOneFails) {
  std::vector<SourceResult> results;
  const char* names[] = {"e-Gov パブリックコメント", "金融庁",         "デジタル庁", "厚生労働省",
                         "個人情報保護委員会",       "公正取引委員会", "消費者庁",   "国税庁"};
  for (const char* n : names) results.push_back(ok(n, 10, 2, 1, 1));
  // The failure is placed in the middle of the list; the counts below do not depend on where it
  // sits.
  results.insert(results.begin() + 4, failed("法務省", "Read timed out. (read timeout=20)"));

  // An empty fatal text means no fatal error, so the outcome comes from the results alone.
  const RunReport rep = build_run_report(results, "", NOW);
  EXPECT_EQ(rep.outcome, RunOutcome::some_failed);
  EXPECT_EQ(rep.progress_text, "一部取得失敗");
  EXPECT_EQ(rep.status_text, "一部失敗：8ソース成功 / 1ソース失敗");
  EXPECT_EQ(rep.header_text, "最終確認：2026-05-15 09:30");
  EXPECT_EQ(rep.last_checked, NOW);
  EXPECT_EQ(rep.box, BoxKind::warning);
  EXPECT_EQ(rep.title, "更新確認 — 一部取得失敗");

  const std::string detail = source_report_detail(results);
  EXPECT_EQ(rep.detail, detail);
  // Counting newline characters gives one less than the number of lines, so `lines` starts at one.
  int ticks = 0, warnings = 0, lines = 1;
  for (std::size_t p = 0; (p = detail.find("✓ ", p)) != std::string::npos; ++p) ++ticks;
  for (std::size_t p = 0; (p = detail.find("⚠ ", p)) != std::string::npos; ++p) ++warnings;
  for (char ch : detail) lines += ch == '\n';
  EXPECT_EQ(ticks, 8);
  EXPECT_EQ(warnings, 1);
  // Eight one-line successes plus the failure's heading, reason and action lines: 8 + 3 = 11.
  EXPECT_EQ(lines, 11);  // eight lines plus one three-line block
  // The exception text is mapped to a reason and advice; the raw message never reaches the report.
  EXPECT_EQ(detail.find("Read timed out"), std::string::npos);  // the raw text is not shown
  EXPECT_NE(
      detail.find(
          "⚠ 法務省  取得できませんでした\n    理由：接続に時間がかかり、取得を中断しました。\n"
          "    対応：時間をおいて再度お試しください。"),
      std::string::npos);

  // Each success adds 1 and skips 1, and the failure adds nothing, so the totals are 8 new and 8
  // existing.
  EXPECT_EQ(
      rep.text,
      "取得は完了しましたが、1 件のソースで取得できませんでした。\n"
      "取得できたソースの情報は一覧に追加されています。\n\n" +
          detail +
          "\n\n合計：新規追加 8 件 / 既存 8 件\n\n"
          "補足：一部の省庁サイトは、通信環境やサイト側の制限により取得できない場合があります。"
          "重要な情報は必ず公式サイトで直接確認してください。\n\n"
          "同じソースで失敗が続く場合は、上部の「取得設定」からそのソースを一時的にOFFにできます"
          "。");
}

// One case per outcome, checking every field of the report built from that case's results and
// fatal text.
TEST(RunReport, EveryOutcome) {
  struct Case {
    const char* what;
    std::vector<SourceResult> results;
    std::string fatal;
    RunOutcome outcome;
    std::string progress;
    std::string status;
    BoxKind box;
    std::string title;
    std::string text;  // with "{detail}" standing for the per-source lines
  };
  const std::vector<Case> cases = {
      {"fatal",
       {},
       "DatabaseError: no such table: app_state",
       RunOutcome::fatal,
       "取得失敗",
       "取得失敗",
       BoxKind::error,
       "更新確認 — 致命的エラー",
       "⚠ 取得処理で予期せぬエラーが発生しました。\n\nDatabaseError: no such table: app_state"},
      {"fatal wins over results",
       {ok("金融庁", 1, 1, 1, 0)},
       "runtime_error: x",
       RunOutcome::fatal,
       "取得失敗",
       "取得失敗",
       BoxKind::error,
       "更新確認 — 致命的エラー",
       "⚠ 取得処理で予期せぬエラーが発生しました。\n\nruntime_error: x"},
      {"all off",
       {},
       "",
       RunOutcome::no_sources,
       "完了",
       "最終確認：2026-05-15 09:30",
       BoxKind::information,
       "更新確認 — 完了",
       "有効なソースがありません。設定ファイルをご確認ください。"},
      {"all failed",
       {failed("金融庁", "HTTP 503"), failed("法務省", "getaddrinfo failed")},
       "",
       RunOutcome::all_failed,
       "取得失敗",
       "取得失敗",
       BoxKind::warning,
       "更新確認 — 取得失敗",
       "⚠ すべてのソースで取得に失敗しました。\n\n{detail}\n\n"
       "ネットワーク接続をご確認のうえ、しばらく時間をおいて再度お試しください。"},
      // Failed whatever its counts; the counts still enter the sums.
      {"some failed",
       {ok("金融庁", 4, 2, 2, 0),
        [] {
          // This source counts as failed because of its error, yet its numbers still sum: new is 2
          // + 1 = 3 and existing is 0 + 2 = 2.
          SourceResult r = ok("法務省", 5, 3, 1, 2);
          r.error_message = "DB保存エラー: database is locked";
          return r;
        }()},
       "",
       RunOutcome::some_failed,
       "一部取得失敗",
       "一部失敗：1ソース成功 / 1ソース失敗",
       BoxKind::warning,
       "更新確認 — 一部取得失敗",
       "取得は完了しましたが、1 件のソースで取得できませんでした。\n"
       "取得できたソースの情報は一覧に追加されています。\n\n{detail}\n\n"
       "合計：新規追加 3 件 / 既存 2 件\n\n"
       "補足：一部の省庁サイトは、通信環境やサイト側の制限により取得できない場合があります。"
       "重要な情報は必ず公式サイトで直接確認してください。\n\n"
       "同じソースで失敗が続く場合は、上部の「取得設定」からそのソースを一時的にOFFにできます。"},
      {"no match",
       {ok("金融庁", 20, 0, 0, 0), ok("法務省", 5, 0, 0, 0)},
       "",
       RunOutcome::no_match,
       "取得完了",
       "取得完了：新規0件",
       BoxKind::information,
       "更新確認 — 一致なし",
       "取得は完了しましたが（合計 25 "
       "件取得）、登録キーワードに一致する新着候補はありませんでした。"
       "\n\n{detail}\n\n"
       "確認対象を広げる場合は、ツールバーの「キーワード編集」から監視語を追加してください。"},
      {"nothing new",
       {ok("金融庁", 20, 3, 0, 3), ok("法務省", 5, 1, 0, 1)},
       "",
       RunOutcome::nothing_new,
       "取得完了",
       "取得完了：新規0件",
       BoxKind::information,
       "更新確認 — 新着なし",
       "取得は完了しました（25 件取得、4 件一致）。\n\n{detail}\n\n"
       "4 件はすべて既に取り込み済みの案件で、新規追加はありません。"},
      {"added",
       {ok("金融庁", 20, 3, 2, 1), ok("法務省", 5, 1, 1, 0)},
       "",
       RunOutcome::added,
       "取得完了",
       "取得完了：新規3件",
       BoxKind::information,
       "更新確認 — 完了",
       "✔ 更新確認が完了しました。\n\n{detail}\n\n"
       "合計 取得 25 件\u3000一致 4 件\u3000新規追加 3 件\u3000既存 1 件"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's name, since the loop runs all cases in one test.
    SCOPED_TRACE(c.what);
    const RunReport rep = build_run_report(c.results, c.fatal, NOW);
    EXPECT_EQ(rep.outcome, c.outcome);
    EXPECT_EQ(rep.progress_text, c.progress);
    EXPECT_EQ(rep.status_text, c.status);
    EXPECT_EQ(rep.header_text, "最終確認：2026-05-15 09:30");
    EXPECT_EQ(rep.box, c.box);
    EXPECT_EQ(rep.title, c.title);
    std::string text = c.text;
    // Eight is the length of "{detail}", which is replaced by the same per-source detail the
    // report is expected to embed.
    if (const auto p = text.find("{detail}"); p != std::string::npos) {
      text.replace(p, 8, source_report_detail(c.results));
    }
    EXPECT_EQ(rep.text, text);
  }
}

// When every source failed on the way to its site, whatever the mix of ways, the report names
// the network once and lists the sources on one line each.
TEST(RunReport, EveryNetworkFailureGivesOneVerdict) {
  // One source per network class, to show that any mix of these classes gives the single network
  // verdict.
  const std::vector<std::pair<const char*, net::NetworkClass>> sources = {
      {"金融庁", net::NetworkClass::name_not_resolved},
      {"法務省", net::NetworkClass::refused},
      {"国税庁", net::NetworkClass::timeout},
      {"消費者庁", net::NetworkClass::proxy},
  };
  std::vector<SourceResult> results;
  for (const auto& [name, network] : sources) {
    // Every source carries the same raw text, so only `network_failure` differs between them.
    results.push_back(failed(name, "NameResolutionError: getaddrinfo failed for www.example"));
    results.back().network_failure = network;
  }
  const RunReport rep = build_run_report(results, "", "2026-05-21 10:00");
  EXPECT_EQ(rep.outcome, RunOutcome::all_failed);
  EXPECT_EQ(rep.title, "更新確認 — 取得失敗");
  EXPECT_EQ(rep.status_text, "取得失敗");
  // Sources are listed by name only, with no per-source reason or action lines.
  EXPECT_EQ(
      rep.text,
      "インターネットに接続できませんでした。社内ネットワークの場合は、プロキシ設定（取得設定）"
      "を情報システム部門にご確認ください。\n\n⚠ 金融庁\n⚠ 法務省\n⚠ 国税庁\n⚠ 消費者庁\n\n"
      "ネットワーク接続をご確認のうえ、しばらく時間をおいて再度お試しください。");
  EXPECT_TRUE(all_failed_on_network(results));

  // One source that reached its site (an HTTP status, a parse error), or one that worked, and
  // the causes differ: every source keeps its own reason and advice.
  for (const bool worked : {false, true}) {
    std::vector<SourceResult> mixed = results;
    // A source that worked makes the run partly failed; an HTTP 404 keeps it all failed. Either
    // way the run is no longer all network failures, so the shared verdict goes away.
    mixed[2] = worked ? ok("国税庁", 3, 1, 1, 0) : failed("国税庁", "HTTP 404");
    mixed[2].site_url = "https://www.nta.go.jp/";
    const RunReport per_source = build_run_report(mixed, "", "2026-05-21 10:00");
    SCOPED_TRACE(worked);
    EXPECT_FALSE(all_failed_on_network(mixed));
    EXPECT_EQ(per_source.outcome, worked ? RunOutcome::some_failed : RunOutcome::all_failed);
    EXPECT_EQ(per_source.text.find("インターネットに接続できませんでした"), std::string::npos);
    EXPECT_NE(
        per_source.text.find("⚠ 金融庁  取得できませんでした\n    理由：接続先サイトのドメイン名"
                             "を解決できませんでした。"),
        std::string::npos)
        << per_source.text;
  }
  // An empty list does not count as all failing on the network.
  EXPECT_FALSE(all_failed_on_network({}));
}

// A manual proxy is named with its port once a source failed on the way; a failure at the site
// itself, the system's proxy and a run without failures name nothing.
TEST(RunReport, ProxyFailureNamesHostAndPort) {
  SourceResult refused = failed("金融庁", "ConnectionRefusedError");
  refused.network_failure = net::NetworkClass::refused;
  // The host and port shown in the note come from this URL: proxy.corp and 3128.
  const net::ProxySetting manual{net::ProxyMode::manual, "http://proxy.corp:3128"};
  EXPECT_EQ(proxy_failure_note({ok("法務省", 1, 0, 0, 0), refused}, manual),
            "プロキシ proxy.corp（ポート 3128）に接続できませんでした。"
            "取得設定のプロキシのアドレスとポート番号をご確認ください。");
  // A failure without a network class happened at the site, so no proxy is blamed.
  EXPECT_EQ(proxy_failure_note({failed("金融庁", "HTTP 404")}, manual), "");
  EXPECT_EQ(proxy_failure_note({ok("法務省", 1, 0, 0, 0)}, manual), "");
  // With the system's proxy there is no address to name, so the note is empty even for a refused
  // connection.
  EXPECT_EQ(proxy_failure_note({refused}, net::ProxySetting{net::ProxyMode::system, ""}), "");
}

TEST(RunReport, MovedPageLineGivesTheSiteAddress) {
  SourceResult moved = failed("国税庁", "HTTP 404");
  moved.site_url = "https://www.nta.go.jp/";
  // For a moved page, a fourth line gives the site's address so the user can look for the new
  // page.
  EXPECT_EQ(source_report_lines(moved),
            "⚠ 国税庁  取得できませんでした\n"
            "    理由：取得先ページが移動または削除された可能性があります。\n"
            "    対応：公式サイトのURL変更を確認してください。\n"
            "    公式サイト：https://www.nta.go.jp/");
  // Other advice can be followed without it.
  SourceResult refused = failed("国税庁", "HTTP 403");
  // A 403 carries the same site URL, but its advice does not need the address, so no site line is
  // added.
  refused.site_url = moved.site_url;
  EXPECT_EQ(source_report_lines(refused).find("公式サイト："), std::string::npos);
}

TEST(RunReport, StoppedRunListsTheSourcesDone) {
  const RunReport none = build_stopped_report({});
  EXPECT_EQ(none.outcome, RunOutcome::stopped);
  EXPECT_EQ(none.title, "更新確認 — 中止");
  EXPECT_EQ(none.status_text, "中止しました");
  // A stopped run records no check time.
  EXPECT_EQ(none.last_checked, "");
  EXPECT_EQ(none.text, "中止しました。\n\n中止までに取得を終えたソースはありません。");

  const RunReport some =
      build_stopped_report({ok("金融庁", 5, 2, 1, 1), failed("法務省", "HTTP 503")});
  EXPECT_EQ(some.box, BoxKind::information);
  // `rfind` at position 0 tests that the text begins with this sentence.
  EXPECT_EQ(some.text.rfind("中止しました。", 0), 0u);
  EXPECT_NE(some.text.find(
                source_report_detail({ok("金融庁", 5, 2, 1, 1), failed("法務省", "HTTP 503")})),
            std::string::npos);
  // Only the finished source counts: 1 new and 1 existing.
  EXPECT_NE(some.text.find("合計：新規追加 1 件 / 既存 1 件"), std::string::npos);
}

TEST(RunReport, FatalErrorTextNamesTheKind) {
  std::string text;
  try {
    // The numeric code given to the error does not appear in the expected text.
    throw db::DatabaseError("disk I/O error", 10);
  } catch (...) {
    // `fatal_error_text` is called inside the catch block so it can read the exception in flight;
    // it gives the kind, a colon and the message.
    text = fatal_error_text();
  }
  EXPECT_EQ(text, "DatabaseError: disk I/O error");
}

TEST(RunProgress, StepsOfANineSourceRun) {
  const ProgressUpdate first = progress_update(1, 9, "e-Gov パブリックコメント", "start");
  // When a source starts, the bar shows only the sources already done; source 1 of 9 starts at 0,
  // and its finish moves the bar to 100/9.
  EXPECT_DOUBLE_EQ(first.bar, 0.0);
  EXPECT_EQ(first.text, "取得中：e-Gov（1/9）");
  const ProgressUpdate after_first = progress_update(1, 9, "e-Gov パブリックコメント", "done");
  EXPECT_DOUBLE_EQ(after_first.bar, 100.0 / 9);
  // A finished step moves only the bar and carries no text.
  EXPECT_FALSE(after_first.text.has_value());
  const ProgressUpdate second = progress_update(2, 9, "個人情報保護委員会", "start");
  EXPECT_DOUBLE_EQ(second.bar, 100.0 / 9);
  // Long names are shortened in the progress text, while short names such as 環境省 are kept whole.
  EXPECT_EQ(second.text, "取得中：個人情報委（2/9）");
  EXPECT_DOUBLE_EQ(progress_update(9, 9, "法務省", "done").bar, 100.0);
  EXPECT_EQ(progress_update(3, 10, "環境省", "start").text, "取得中：環境省（3/10）");
  // With a total of zero, start gives 0 and done gives 100, with no division by the total.
  EXPECT_DOUBLE_EQ(progress_update(0, 0, "x", "start").bar, 0.0);
  EXPECT_DOUBLE_EQ(progress_update(0, 0, "x", "done").bar, 100.0);
}

TEST(RunProgress, IdleStatusKeepsFailureTexts) {
  EXPECT_EQ(idle_status_text("取得完了：新規3件", NOW), "最終確認：2026-05-15 09:30");
  EXPECT_EQ(idle_status_text("最終確認：2026-05-15 09:30", "未確認"), "最終確認：未確認");
  // An empty check time shows as 未確認.
  EXPECT_EQ(idle_status_text("", ""), "最終確認：未確認");
  // Failure statuses give `nullopt` rather than a replacement text, so they stay up while idle.
  EXPECT_EQ(idle_status_text("取得失敗", NOW), std::nullopt);
  EXPECT_EQ(idle_status_text("一部失敗：8ソース成功 / 1ソース失敗", NOW), std::nullopt);
}

TEST(RunProgress, LastCheckedIsMinutePrecision) {
  const std::string t = last_checked_text(std::chrono::system_clock::now());
  // Sixteen code points is the form date, space, hour and minute; the separators are then checked
  // by position.
  ASSERT_EQ(text::cp_length(t), 16u);
  EXPECT_EQ(t[4], '-');
  EXPECT_EQ(t[7], '-');
  EXPECT_EQ(t[10], ' ');
  EXPECT_EQ(t[13], ':');
}

}  // namespace
}  // namespace norta::services

namespace norta::services {
namespace {

// Records the store could not write never make a run "complete": the source keeps its ✓ line
// with the count, and the store, not the source, is named as the cause.
TEST(RunReport, StoreFailureIsAPartialFailureNamingTheStore) {
  SourceResult lost = ok("法務省", 5, 5, 0, 0);
  // All five matched records failed to store, so none were added although the source itself
  // answered.
  lost.store_failed_count = 5;
  lost.error_count = 5;
  const std::string line = source_report_lines(lost);
  EXPECT_EQ(line.rfind("✓ 法務省", 0), 0u) << line;
  EXPECT_NE(line.find("追加  0"), std::string::npos) << line;
  // The store failure is the last item on the source's line.
  EXPECT_EQ(line.substr(line.size() - std::string("\u3000保存失敗 5").size()), "\u3000保存失敗 5");

  // Whether the other source succeeded or failed, a store loss makes the run partly failed.
  for (const auto& results : {std::vector<SourceResult>{ok("金融庁", 4, 2, 2, 0), lost},
                              std::vector<SourceResult>{failed("金融庁", "HTTP 503"), lost}}) {
    const RunReport rep = build_run_report(results, "", "2026-05-21 10:00");
    EXPECT_EQ(rep.outcome, RunOutcome::some_failed);
    EXPECT_EQ(rep.box, BoxKind::warning);
    EXPECT_EQ(rep.totals.store_failed, 5);
    EXPECT_EQ(rep.text.find("完了しました。"), std::string::npos);
    EXPECT_NE(rep.text.find(STORE_FAILURE_REASON), std::string::npos) << rep.text;
    EXPECT_NE(rep.text.find(STORE_FAILURE_ACTION), std::string::npos) << rep.text;
  }
  // When the store failure is the only failure, the title names the save rather than the fetch.
  EXPECT_EQ(build_run_report({ok("金融庁", 4, 2, 2, 0), lost}, "", "x").title,
            "更新確認 — 一部保存失敗");
}

// The transfer's own status decides the verdict over digits in the error text: a parser's line
// number is no missing page, and two candidates that both answered 404 are a moved page, with
// the site's address to look from. Without a status the text decides, as before.
TEST(RunReport, TheTransferStatusDecidesTheVerdict) {
  const std::string moved = "取得先ページが移動または削除された可能性があります。";
  const std::string two_way = "接続先サイト側で通信が切断されたか、応答がありませんでした。";
  const std::string other = "取得中にエラーが発生しました。";
  const std::string server = "接続先サーバーで一時的なエラーが発生しています。";
  const std::string cut = "接続先サイト側で通信が切断されました。";
  const std::string parse_error =
      "XMLパースエラー: Opening and ending tag mismatch: item line 404 and channel: line 4040, "
      "column 503";
  const struct {
    std::string error;
    std::optional<int> status;
    std::string reason;
  } cases[] = {
      {parse_error, 200, other},
      {parse_error, std::nullopt, moved},  // no status known: the text, as humanize_error reads it
      {"第一候補失敗(HTTP 404) / 第二候補失敗(HTTP 404)", 404, moved},
      {"第一候補失敗(HTTP 404) / 第二候補失敗(HTTP 404)", std::nullopt, two_way},
      {"第一候補失敗(HTTP 503) / 第二候補失敗(HTTP 503)", 503, server},
      {"RSS失敗(items=0) / HTML失敗(HTMLから抽出できず（構造変更の可能性）)", 200, two_way},
      {"接続エラー: ConnectionResetError (10054): connection reset by peer", 200, cut},
  };
  for (const auto& c : cases) {
    SourceResult r = failed("資源エネルギー庁", c.error);
    // An optional status, left empty in the cases that have none.
    r.http_status = c.status;
    r.site_url = "https://www.enecho.meti.go.jp/";
    const auto verdict = source_verdict(r);
    ASSERT_TRUE(verdict) << c.error;
    EXPECT_EQ(verdict->reason, c.reason) << c.error;
    EXPECT_EQ(verdict->raw, c.error);
    const std::string lines = source_report_lines(r);
    // The site line appears exactly when the verdict is a moved page.
    EXPECT_EQ(lines.find("公式サイト：https://www.enecho.meti.go.jp/") != std::string::npos,
              c.reason == moved)
        << lines;
  }
  // `humanize_error` alone still reads the text, so the status is applied in `source_verdict`.
  EXPECT_EQ(humanize_error(parse_error)->reason, moved);  // the humaniser itself is unchanged
}

// Items dropped by a bound or for their address get a line each under their source, ✓ or ⚠.
TEST(RunReport, DroppedItemsAreNamedUnderTheirSource) {
  SourceResult egov = ok("e-Gov パブリックコメント", 500, 12, 9, 1);
  // Large counts are shown with thousands separators, e.g. 99500 as 99,500, each drop reason on
  // its own indented line.
  egov.capped_count = 99500;
  egov.bad_address_count = 2;
  EXPECT_EQ(source_report_lines(egov),
            "✓ e-Gov パブリックコメント  取得 500\u3000一致 12\u3000追加  9\u3000既存  1\n"
            "    上限により省略 99,500 件\n"
            "    不正なアドレスのため除外 2 件");
  SourceResult page = failed("国税庁", "HTTP 404", 3);
  page.bad_address_count = 1234567;
  const std::string lines = source_report_lines(page);
  // Drop lines follow even a failure's reason and action lines, as the last line.
  EXPECT_EQ(lines.substr(lines.rfind('\n')), "\n    不正なアドレスのため除外 1,234,567 件");
  // With nothing dropped, a source stays on a single line.
  EXPECT_EQ(source_report_lines(ok("法務省", 3, 1, 1, 0)).find('\n'), std::string::npos);
}

// With records lost to the store, no box says the fetched information is in the list, nor that
// anything is complete.
TEST(RunReport, LostRecordsChangeTheSentenceAboutTheList) {
  SourceResult lost = ok("法務省", 5, 5, 0, 0);
  lost.store_failed_count = 5;
  const std::string sentence = "保存できなかった情報があります（保存失敗の行をご確認ください）。";
  const std::string usual = "取得できたソースの情報は一覧に追加されています。";
  const std::vector<SourceResult> lost_and_failed = {failed("金融庁", "HTTP 503"), lost};
  const RunReport some = build_run_report(lost_and_failed, "", NOW);
  // With a loss, the partial-failure text opens without the "取得は完了しましたが、" prefix.
  EXPECT_EQ(some.text.rfind("1 件のソースで取得できませんでした。\n" + sentence, 0), 0u)
      << some.text;
  const RunReport stored_only = build_run_report({ok("金融庁", 4, 2, 2, 0), lost}, "", NOW);
  const RunReport stopped = build_stopped_report(lost_and_failed);
  // The partly failed, store-only and stopped reports all swap the usual sentence and avoid the
  // word 完了.
  for (const RunReport* rep : {&some, &stored_only, &stopped}) {
    EXPECT_NE(rep->text.find(sentence), std::string::npos) << rep->text;
    EXPECT_EQ(rep->text.find(usual), std::string::npos) << rep->text;
    EXPECT_EQ(rep->text.find("完了"), std::string::npos) << rep->text;
  }
  // Without a loss, the sentence stays as it was.
  const RunReport kept =
      build_run_report({failed("金融庁", "HTTP 503"), ok("法務省", 1, 1, 1, 0)}, "", NOW);
  EXPECT_NE(kept.text.find("取得は完了しましたが、1 件のソースで取得できませんでした。\n" + usual),
            std::string::npos);
}

// Only a run in which some source answered becomes the last check; a run ended by a failure,
// one in which every source failed and one with no source enabled are noted beside it. A store
// that cannot take the time still gets the whole report.
TEST(FinishRun, OnlyARunThatHeardFromASourceBecomesTheLastCheck) {
  testing::TempDir dir;
  // A store rooted in the temporary folder, with no second value given.
  const db::Store store{dir.path(), std::nullopt};
  db::initialize_db(store);
  const auto end = std::chrono::system_clock::now();
  const std::string now = last_checked_text(end);
  // Drops the date and the space, leaving hour and minute, which is how failed attempts are named.
  const std::string clock = now.substr(11);

  const FinishedRun done = finish_run(store, {ok("金融庁", 3, 1, 1, 0)}, "", end);
  EXPECT_EQ(done.store_error, "");
  EXPECT_EQ(done.report.last_checked, now);
  EXPECT_EQ(done.last_check_display, now);
  EXPECT_EQ(db::get_app_state(store, LAST_CHECKED_KEY), now);
  EXPECT_EQ(done.report.outcome, RunOutcome::added);

  // A known earlier check, so a run that must not replace it can be seen keeping it.
  db::set_app_state(store, LAST_CHECKED_KEY, "2026-12-16 09:30");
  // A fatal error, every source failing, and no sources: none of these heard from a source.
  const std::vector<std::pair<std::vector<SourceResult>, std::string>> silent = {
      {{}, "RuntimeError: 壊れた"},
      {{failed("国税庁", "HTTP 404"), failed("金融庁", "Timeout")}, ""},
      {{}, ""},
  };
  for (const auto& [results, fatal] : silent) {
    const FinishedRun run = finish_run(store, results, fatal, end);
    EXPECT_EQ(db::get_app_state(store, LAST_CHECKED_KEY), "2026-12-16 09:30");
    EXPECT_EQ(run.report.last_checked, "2026-12-16 09:30");
    // The kept time is shown with the failed attempt's clock time appended.
    EXPECT_EQ(run.last_check_display, "2026-12-16 09:30（" + clock + " の確認は失敗）");
    EXPECT_EQ(run.report.header_text, "最終確認：" + run.last_check_display);
    EXPECT_EQ(stored_last_check_display(store, end), run.last_check_display);
  }
  // A partly failed run is a check; it clears the failure note and says it was partial.
  const FinishedRun partly =
      finish_run(store, {ok("金融庁", 3, 1, 1, 0), failed("国税庁", "HTTP 404")}, "", end);
  // A partial run replaces the stored time and marks it partial.
  EXPECT_EQ(partly.last_check_display, now + "（一部失敗）");
  EXPECT_EQ(stored_last_check_display(store, end), now + "（一部失敗）");
  // A later full success removes the partial mark.
  finish_run(store, {ok("金融庁", 3, 1, 1, 0)}, "", end);
  EXPECT_EQ(stored_last_check_display(store, end), now);

  // A plain file where the data folder would be: nothing can be stored.
  testing::TempDir blocked;
  // A plain file named `data` stops the data folder from being created, so the store cannot be
  // written.
  std::ofstream(blocked.path() / "data") << "not a folder";
  const FinishedRun unstored =
      finish_run(db::Store{blocked.path(), std::nullopt}, {ok("金融庁", 3, 1, 1, 0)}, "", end);
  EXPECT_NE(unstored.store_error, "");
  // The report still carries the run's own time even though it could not be stored.
  EXPECT_EQ(unstored.report.last_checked, now);
}

TEST(FinishRun, FailureNoteCarriesTheDateWhenNotToday) {
  struct Case {
    std::string_view checked, failed, out;
  };
  const Case cases[] = {
      {"2026-12-16 09:30", "", "2026-12-16 09:30"},
      {"2026-12-16 09:30", "2026-12-16 14:02", "2026-12-16 09:30（14:02 の確認は失敗）"},
      {"2026-12-14 09:30", "2026-12-15 14:02", "2026-12-14 09:30（12-15 14:02 の確認は失敗）"},
      {"", "2026-12-16 00:00", "未確認（00:00 の確認は失敗）"},
  };
  for (const auto& c : cases) {
    // The third argument is today's date, which decides whether the failure's date is shown.
    EXPECT_EQ(last_check_display(c.checked, c.failed, "2026-12-16"), c.out) << c.failed;
  }
}

}  // namespace
}  // namespace norta::services
