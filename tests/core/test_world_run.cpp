// Whole update runs against the loopback world: the adapters, the fetch run, the store and the
// end-of-run report together, over real HTTP.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/database.h"
#include "db/sqlite.h"
#include "net/http_client.h"
#include "services/adapter_table.h"
#include "services/fetcher.h"
#include "services/run_report.h"
#include "support/captured_log.h"
#include "support/loopback_server.h"
#include "support/short_timeout_client.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace norta::services {
namespace {

using namespace std::chrono_literals;
using testing::Fault;
using testing::World;

constexpr const char* NOW = "2026-05-21 10:00";

// The twelve names in table order.
const std::vector<std::string> ALL_NAMES = {"e-Gov パブリックコメント",
                                            "金融庁",
                                            "デジタル庁",
                                            "厚生労働省",
                                            "経済産業省",
                                            "個人情報保護委員会",
                                            "公正取引委員会",
                                            "資源エネルギー庁",
                                            "消費者庁",
                                            "国税庁",
                                            "法務省",
                                            "中小企業庁"};

class WorldRun : public ::testing::Test {
 protected:
  WorldRun() : store_{dir_.path(), std::nullopt} {
    db::initialize_db(store_);
    // The three sources that are off by default take part too.
    for (const char* id : {"meti", "enecho", "sme"}) {
      db::set_app_state(store_, std::string("source_enabled.") + id, "true");
    }
    // No item of the Fair Trade Commission's page or of METI's feed names a keyword the seed
    // switches on; a user who watches orders and councils switches these two on, and every
    // source then keeps items.
    std::vector<db::Keyword> keywords = db::fetch_keywords(store_);
    for (db::Keyword& k : keywords) {
      if (k.text == "排除措置命令" || k.text == "審議会") k.enabled = 1;
    }
    db::save_keywords(store_, keywords);
  }

  std::vector<SourceResult> run() {
    net::CurlHttpClient curl;
    // A stalled answer ends the transfer after about a second instead of 20 or 25.
    testing::ShortTimeoutClient http(curl, 300ms);
    return fetch_all_sources(store_, http, world_.sites(), default_adapters());
  }

  testing::TempDir dir_;
  db::Store store_;
  World world_;
};

std::vector<std::string> names(const std::vector<SourceResult>& results) {
  std::vector<std::string> out;
  for (const SourceResult& r : results) out.push_back(r.source_name);
  return out;
}

TEST_F(WorldRun, EverySourceStoresItsItemsAndASecondRunAddsNothing) {
  const std::vector<SourceResult> first = run();
  ASSERT_EQ(names(first), ALL_NAMES);
  int added = 0;
  for (const SourceResult& r : first) {
    SCOPED_TRACE(r.source_name);
    EXPECT_EQ(r.error_message, "");
    EXPECT_GT(r.fetched_count, 0);
    EXPECT_GT(r.matched_count, 0);
    EXPECT_GT(r.added_count, 0);
    EXPECT_EQ(r.added_count + r.skipped_count, r.matched_count);
    EXPECT_EQ(r.error_count, 0);
    added += r.added_count;
  }
  EXPECT_EQ(first[4].source_type, "省庁RSS");  // METI's feed had entries
  EXPECT_EQ(static_cast<int>(db::fetch_articles(store_).size()), added);

  // One page per source: METI never reaches its press page, the two agencies never their
  // second choice, when the first answer has items.
  std::set<std::string> paths;
  for (const auto& r : world_.requests()) paths.insert(r.path);
  EXPECT_EQ(paths,
            (std::set<std::string>{
                "/egov_pubcomment/rss/pcm_list.xml", "/fsa/fsaNewsListAll_rss2.xml",
                "/digital/rss/news.xml", "/mhlw/stf/news.rdf", "/meti/ml_index_release_atom.xml",
                "/ppc/", "/jftc/", "/enecho/news/", "/caa/notice/archive/",
                "/nta/information/news/index.htm", "/moj/list_info.html", "/sme/news/"}));
  EXPECT_EQ(world_.request_count(), 12u);

  const RunReport report = build_run_report(first, "", NOW);
  EXPECT_EQ(report.outcome, RunOutcome::added);
  EXPECT_EQ(report.title, "更新確認 — 完了");
  EXPECT_EQ(report.status_text, "取得完了：新規" + std::to_string(added) + "件");

  const std::vector<SourceResult> second = run();
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < second.size(); ++i) {
    SCOPED_TRACE(second[i].source_name);
    EXPECT_EQ(second[i].error_message, "");
    EXPECT_EQ(second[i].added_count, 0);
    EXPECT_EQ(second[i].matched_count, first[i].matched_count);
    EXPECT_EQ(second[i].skipped_count, second[i].matched_count);
  }
  EXPECT_EQ(static_cast<int>(db::fetch_articles(store_).size()), added);
  const RunReport again = build_run_report(second, "", NOW);
  EXPECT_EQ(again.outcome, RunOutcome::nothing_new);
  EXPECT_EQ(again.title, "更新確認 — 新着なし");
}

// ---- the store phase ----

// Per source, every matched item is accounted for on its line: added, already stored, lost to
// the store, or dropped for its address; and the added items are the rows the store holds.
void expect_every_item_accounted_for(const std::vector<SourceResult>& results,
                                     const db::Store& store) {
  int added = 0;
  for (const SourceResult& r : results) {
    SCOPED_TRACE(r.source_name);
    EXPECT_EQ(r.matched_count,
              r.added_count + r.skipped_count + r.store_failed_count + r.bad_address_count);
    added += r.added_count;
  }
  db::Connection conn(db::get_db_path(store));
  auto count = conn.prepare("SELECT COUNT(*) FROM articles");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.int_at(0), added);
}

void expect_losses_reported(const std::vector<SourceResult>& results) {
  const RunReport report = build_run_report(results, "", NOW);
  EXPECT_EQ(report.outcome, RunOutcome::some_failed);
  EXPECT_EQ(report.title, "更新確認 — 一部保存失敗");
  EXPECT_EQ(report.text.find("完了"), std::string::npos) << report.text;
  EXPECT_NE(report.text.find("保存できなかった情報があります（保存失敗の行をご確認ください）"),
            std::string::npos);
}

// Another program holds the store with BEGIN EXCLUSIVE while the first six sources are stored.
// Each of them waits its store bound and counts what it could not keep; the later ones store.
TEST_F(WorldRun, AStoreLockedByAnotherProgramCostsOnlyCountedItems) {
  std::optional<db::Connection> other;
  net::CurlHttpClient curl;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<SourceResult> results = fetch_all_sources(
      store_, curl, world_.sites(), default_adapters(),
      [&](int current, int, const std::string&, const std::string& phase) {
        if (current == 1 && phase == PHASE_START) {
          other.emplace(db::get_db_path(store_));
          other->exec("BEGIN EXCLUSIVE");
        }
        if (current == 6 && phase == PHASE_DONE) other.reset();
      },
      nullptr, {}, RUN_TIME_LIMIT, 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  ASSERT_EQ(names(results), ALL_NAMES);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const SourceResult& r = results[i];
    SCOPED_TRACE(r.source_name);
    EXPECT_EQ(r.error_message, "");
    EXPECT_GT(r.matched_count, 0);
    EXPECT_EQ(r.store_failed_count, i < 6 ? r.matched_count : 0);
    EXPECT_EQ(r.added_count, i < 6 ? 0 : r.matched_count);
  }
  expect_every_item_accounted_for(results, store_);
  expect_losses_reported(results);
}

// Every connection of this process gets a page limit a few pages above the store's size, as a
// full disk would set one.
class PageLimit final {
 public:
  explicit PageLimit(std::int64_t pages) {
    limit_sql() = "PRAGMA max_page_count = " + std::to_string(pages);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&PageLimit::apply));
  }
  ~PageLimit() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&PageLimit::apply)); }
  PageLimit(const PageLimit&) = delete;
  PageLimit& operator=(const PageLimit&) = delete;

 private:
  static std::string& limit_sql() {
    static std::string sql;
    return sql;
  }
  static int apply(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_exec(db, limit_sql().c_str(), nullptr, nullptr, nullptr);
  }
};

TEST_F(WorldRun, AFullStoreNeverReportsRowsItRolledBack) {
  std::int64_t pages = 0;
  {
    db::Connection conn(db::get_db_path(store_));
    auto count = conn.prepare("PRAGMA page_count");
    ASSERT_TRUE(count.step());
    pages = count.int_at(0);
  }
  const PageLimit limit(pages + 12);
  testing::CapturedLog log;
  const std::vector<SourceResult> results = run();
  ASSERT_EQ(names(results), ALL_NAMES);
  int added = 0;
  int lost = 0;
  for (const SourceResult& r : results) {
    added += r.added_count;
    lost += r.store_failed_count;
  }
  EXPECT_GT(added, 0);
  EXPECT_GT(lost, 0);
  expect_every_item_accounted_for(results, store_);
  expect_losses_reported(results);
  bool full = false;
  for (const std::string& line : log.lines()) {
    full = full || line.find("database or disk is full") != std::string::npos;
  }
  EXPECT_TRUE(full);
}

// ---- the fault matrix ----

struct Advice {
  const char* reason;
  const char* action;
};
const Advice TWO_WAY = {"接続先サイト側で通信が切断されたか、応答がありませんでした。",
                        "時間をおいて再試行してください。不要な場合は「取得設定」で一時的にOFFに"
                        "できます。"};
const Advice TIMED_OUT = {"接続に時間がかかり、取得を中断しました。",
                          "時間をおいて再度お試しください。ネットワークが安定している環境で試すと"
                          "改善する場合があります。"};
const Advice CUT = {"接続先サイト側で通信が切断されました。",
                    "サイト側の混雑・アクセス制限・社内ネットワーク制限の可能性があります。時間を"
                    "おいて再試行してください。"};
const Advice REFUSED = {"接続先サイトが自動取得を制限している可能性があります。",
                        "公式サイトを直接ご確認ください。"};
const Advice NOT_FOUND = {"取得先ページが移動または削除された可能性があります。",
                          "公式サイトのURL変更を確認してください。"};
const Advice SERVER = {"接続先サーバーで一時的なエラーが発生しています。",
                       "時間をおいて再度お試しください。"};
const Advice CHANGED = {"取得先ページの構造が変わった可能性があります。",
                        "更新版をお待ちください。"};
const Advice OTHER = {"取得中にエラーが発生しました。",
                      "時間をおいて再度お試しください。繰り返し失敗する場合は「取得設定」でその"
                      "ソースを一時的にOFFにできます。"};

// ---- side by side, stop, run limit, one verdict ----

using Clock = std::chrono::steady_clock;

TEST_F(WorldRun, SourcesFetchSideBySideAndAreHandledInTableOrder) {
  world_.set_latency(300ms);
  testing::CapturedLog log;
  const std::vector<SourceResult> results = run();
  ASSERT_EQ(names(results), ALL_NAMES);
  for (const SourceResult& r : results) {
    SCOPED_TRACE(r.source_name);
    EXPECT_EQ(r.error_message, "");
    EXPECT_GT(r.added_count, 0);
    EXPECT_EQ(r.added_count + r.skipped_count, r.matched_count);
  }
  // While one site kept its answer back, the others were being asked; never two at one site.
  EXPECT_GE(world_.max_in_flight(), 6);
  for (const std::string& id : World::source_ids()) {
    EXPECT_EQ(world_.max_in_flight(id), 1) << id;
  }
  // The run's own result lines come in table order, whatever order the answers came in.
  std::vector<std::string> logged;
  const std::string marker = "fetcher: ソース結果: ";
  for (const std::string& line : log.lines()) {
    const auto at = line.find(marker);
    if (at == std::string::npos) continue;
    const auto start = at + marker.size();
    logged.push_back(line.substr(start, line.find(" fetched=", start) - start));
  }
  EXPECT_EQ(logged, ALL_NAMES);
}

TEST_F(WorldRun, StopEndsEveryTransferAndKeepsWhatArrived) {
  // The first two sites answer at once, every other one keeps the client waiting.
  world_.set_latency(30s);
  world_.set_latency("egov_pubcomment", 0ms);
  world_.set_latency("fsa", 0ms);
  std::atomic<bool> cancel{false};
  net::CurlHttpClient curl(&cancel);
  const auto started = Clock::now();
  const std::vector<SourceResult> results = fetch_all_sources(
      store_, curl, world_.sites(), default_adapters(),
      [&](int current, int, const std::string&, const std::string& phase) {
        if (current == 2 && phase == PHASE_DONE) cancel = true;
      },
      &cancel);
  EXPECT_LT(Clock::now() - started, 5s);
  ASSERT_EQ(names(results), (std::vector<std::string>{ALL_NAMES[0], ALL_NAMES[1]}));
  EXPECT_GT(results[1].added_count, 0);
  EXPECT_EQ(static_cast<int>(db::fetch_articles(store_).size()),
            results[0].added_count + results[1].added_count);
  EXPECT_GE(world_.max_in_flight(), 6);  // the slow ones were under way when it stopped
}

TEST_F(WorldRun, AHangingProxyIsBoundedByTheRunLimitAndGivesOneVerdict) {
  testing::LoopbackServer proxy;
  proxy.get(".*", [&proxy](const httplib::Request&, httplib::Response& res) {
    proxy.pause(60s);  // swallows the request, as some company proxies do
    res.status = 502;
  });
  proxy.start();
  net::CurlSettings settings;
  settings.proxy = {net::ProxyMode::manual, proxy.origin()};
  net::CurlHttpClient curl(nullptr, settings);
  const auto limit = 1500ms;
  const auto started = Clock::now();
  const std::vector<SourceResult> results =
      fetch_all_sources(store_, curl, world_.sites(), default_adapters(), {}, nullptr, {}, limit);
  EXPECT_LT(Clock::now() - started, 10s);  // not the 20 seconds of each adapter's time-out

  ASSERT_EQ(names(results), ALL_NAMES);
  for (const SourceResult& r : results) {
    SCOPED_TRACE(r.source_name);
    EXPECT_EQ(r.error_message, run_time_limit_text(limit));
    EXPECT_EQ(r.network_failure, net::NetworkClass::timeout);
  }
  EXPECT_FALSE(proxy.requests().empty());
  EXPECT_EQ(world_.request_count(), 0u);  // nothing got past the proxy

  const RunReport report = build_run_report(results, "", NOW);
  EXPECT_EQ(report.title, "更新確認 — 取得失敗");
  EXPECT_EQ(report.text.rfind(NETWORK_VERDICT, 0), 0u) << report.text;
  EXPECT_NE(report.text.find("\n⚠ 金融庁\n"), std::string::npos);
  EXPECT_EQ(report.text.find("理由："), std::string::npos);
}

// Slow servers that accepted the connection were reached: the network is not the cause, and
// each source keeps its own reason.
TEST_F(WorldRun, SlowServersThatWereReachedAreNoNetworkVerdict) {
  for (const std::string& id : World::source_ids()) world_.set_fault(id, Fault::timeout);
  const std::vector<SourceResult> results = run();
  ASSERT_EQ(names(results), ALL_NAMES);
  for (const SourceResult& r : results) {
    SCOPED_TRACE(r.source_name);
    EXPECT_NE(r.error_message, "");
    EXPECT_EQ(r.network_failure, net::NetworkClass::none);
    EXPECT_EQ(r.failure_kind, net::FailureKind::read_timeout);
  }
  const RunReport report = build_run_report(results, "", NOW);
  EXPECT_EQ(report.outcome, RunOutcome::all_failed);
  EXPECT_EQ(report.text.find(NETWORK_VERDICT), std::string::npos) << report.text;
  EXPECT_EQ(report.text.rfind("⚠ すべてのソースで取得に失敗しました。", 0), 0u) << report.text;
  EXPECT_NE(report.text.find("⚠ 金融庁  取得できませんでした\n    理由：" +
                             std::string(TIMED_OUT.reason)),
            std::string::npos)
      << report.text;
}

TEST_F(WorldRun, NoSiteReachableGivesOneVerdictAndAMixKeepsEachReason) {
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  sources::Sites sites = sources::sites_all_at(nowhere);
  net::CurlHttpClient curl;
  const std::vector<SourceResult> refused =
      fetch_all_sources(store_, curl, sites, default_adapters());
  ASSERT_EQ(names(refused), ALL_NAMES);
  for (const SourceResult& r : refused) {
    EXPECT_EQ(r.network_failure, net::NetworkClass::refused) << r.source_name;
  }
  const RunReport verdict = build_run_report(refused, "", NOW);
  EXPECT_EQ(verdict.text.rfind(NETWORK_VERDICT, 0), 0u) << verdict.text;

  // One site answers, with 404: the causes differ, so every source keeps its reason, and the
  // moved page's line gives the site's address to look from.
  sites.origins["nta"] = world_.origin("nta");
  world_.set_fault("nta", Fault::http_404);
  const std::vector<SourceResult> mixed =
      fetch_all_sources(store_, curl, sites, default_adapters());
  ASSERT_EQ(names(mixed), ALL_NAMES);
  EXPECT_EQ(mixed[9].network_failure, net::NetworkClass::none);
  const RunReport report = build_run_report(mixed, "", NOW);
  EXPECT_EQ(report.text.find(NETWORK_VERDICT), std::string::npos);
  EXPECT_NE(report.text.find("⚠ 国税庁  取得できませんでした\n    理由：" +
                             std::string(NOT_FOUND.reason) + "\n    対応：" + NOT_FOUND.action +
                             "\n    公式サイト：" + world_.origin("nta") + "/"),
            std::string::npos)
      << report.text;
  EXPECT_NE(report.text.find("⚠ 金融庁  取得できませんでした\n    理由："), std::string::npos);
}

constexpr const char* RESET_TEXT = "ConnectionResetError (10054): connection reset by peer";
constexpr const char* NO_ENTRIES = "HTMLからニュース項目を抽出できず（構造変更の可能性）";

struct FaultCase {
  const char* label;
  const char* source_id;
  Fault fault;
  std::string error;  // the source's error text; ends in "…" when only its start is fixed
  Advice advice;
};

std::vector<FaultCase> fault_cases() {
  const std::string reset = RESET_TEXT;
  return {
      {"feed_timeout", "fsa", Fault::timeout, "タイムアウト", TIMED_OUT},
      {"page_reset", "ppc", Fault::reset, "HTML接続エラー: " + reset, CUT},
      {"feed_reset", "mhlw", Fault::reset, "接続エラー: " + reset, CUT},
      {"page_403", "jftc", Fault::http_403, "HTTP 403", REFUSED},
      {"egov_404", "egov_pubcomment", Fault::http_404, "接続エラー: HTTP 404", NOT_FOUND},
      {"page_404", "nta", Fault::http_404, "HTTP 404", NOT_FOUND},
      {"feed_500", "digital", Fault::http_500, "接続エラー: HTTP 500", SERVER},
      {"page_503", "moj", Fault::http_503, "HTTP 503", SERVER},
      {"malformed_feed", "mhlw", Fault::malformed_xml, "XMLパースエラー: …", OTHER},
      {"malformed_egov", "egov_pubcomment", Fault::malformed_xml, "XMLパースエラー: …", OTHER},
      {"changed_page", "caa", Fault::changed_layout, NO_ENTRIES, CHANGED},
      // The adapters with two ways join both failures, whatever they were.
      {"meti_changed", "meti", Fault::changed_layout,
       "RSS失敗(items=0) / HTML失敗(HTMLからニュースリリースを抽出できず（構造変更の可能性）)",
       TWO_WAY},
      // ... unless both ways got one answer: then the site's status says what happened.
      {"meti_403", "meti", Fault::http_403,
       "RSS失敗(接続エラー: HTTP 403) / HTML失敗(HTML HTTP 403)", REFUSED},
      {"enecho_reset", "enecho", Fault::reset,
       "第一候補失敗(HTML接続エラー: " + reset + ") / 第二候補失敗(HTML接続エラー: " + reset + ")",
       TWO_WAY},
      {"sme_503", "sme", Fault::http_503, "第一候補失敗(HTTP 503) / 第二候補失敗(HTTP 503)",
       SERVER},
      {"enecho_404", "enecho", Fault::http_404, "第一候補失敗(HTTP 404) / 第二候補失敗(HTTP 404)",
       NOT_FOUND},
      {"sme_changed", "sme", Fault::changed_layout,
       std::string("第一候補失敗(") + NO_ENTRIES + ") / 第二候補失敗(" + NO_ENTRIES + ")", TWO_WAY},
  };
}

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.label;
}

class FaultMatrix : public WorldRun, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultMatrix, TheFailingSourceIsExplainedAndTheOthersStillStore) {
  const FaultCase& c = GetParam();
  world_.set_fault(c.source_id, c.fault);
  const std::vector<SourceResult> results = run();
  ASSERT_EQ(names(results), ALL_NAMES);

  std::size_t failed_at = results.size();
  for (std::size_t i = 0; i < SOURCES.size(); ++i) {
    if (SOURCES[i].id == c.source_id) failed_at = i;
  }
  ASSERT_LT(failed_at, results.size());
  const SourceResult& failed = results[failed_at];
  if (c.error.size() > 3 && c.error.compare(c.error.size() - 3, 3, "…") == 0) {
    const std::string start = c.error.substr(0, c.error.size() - 3);
    EXPECT_EQ(failed.error_message.rfind(start, 0), 0u) << failed.error_message;
    EXPECT_GT(failed.error_message.size(), start.size());
  } else {
    EXPECT_EQ(failed.error_message, c.error);
  }
  EXPECT_EQ(failed.fetched_count, 0);
  EXPECT_EQ(failed.added_count, 0);

  for (std::size_t i = 0; i < results.size(); ++i) {
    if (i == failed_at) continue;
    SCOPED_TRACE(results[i].source_name);
    EXPECT_EQ(results[i].error_message, "");
    EXPECT_GT(results[i].added_count, 0);
  }

  const RunReport report = build_run_report(results, "", NOW);
  EXPECT_EQ(report.outcome, RunOutcome::some_failed);
  EXPECT_EQ(report.title, "更新確認 — 一部取得失敗");
  EXPECT_EQ(report.status_text, "一部失敗：11ソース成功 / 1ソース失敗");
  const std::string block = "⚠ " + failed.source_name + "  取得できませんでした\n    理由：" +
                            c.advice.reason + "\n    対応：" + c.advice.action;
  EXPECT_NE(report.text.find(block), std::string::npos) << report.text;
  if (std::string(c.advice.reason) == NOT_FOUND.reason) {
    EXPECT_NE(report.text.find(block + "\n    公式サイト：" + world_.origin(c.source_id) + "/"),
              std::string::npos)
        << report.text;
  }
  EXPECT_EQ(report.text.find(failed.error_message), std::string::npos)
      << "the raw error text reached the report";
  std::size_t ok_lines = 0;
  for (std::size_t at = report.detail.find("✓ "); at != std::string::npos;
       at = report.detail.find("✓ ", at + 1)) {
    ++ok_lines;
  }
  EXPECT_EQ(ok_lines, 11u);
}

INSTANTIATE_TEST_SUITE_P(World, FaultMatrix, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace norta::services
