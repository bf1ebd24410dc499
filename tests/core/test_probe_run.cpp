// norta-probe's run and humanize verbs, run as the built program against the loopback world.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "services/run_report.h"
#include "services/source_health.h"
#include "support/temp_dir.h"
#include "support/world.h"
#include "text/japan_time.h"

namespace norta::probe {
namespace {

using testing::Fault;
using testing::TempDir;
using testing::World;

struct ProbeOutput {
  int status = -1;
  std::vector<nlohmann::ordered_json> lines;  // key order as printed, item lines left out
  std::vector<nlohmann::ordered_json> items;  // the value of each item line
  // For each item, the index in `lines` of the line printed next after it.
  std::vector<std::size_t> item_before;
};

#ifdef _WIN32
// cmd.exe: double quotes; the arguments of these tests hold none themselves.
std::string quoted(const std::string& arg) {
  return "\"" + arg + "\"";
}
FILE* open_pipe(const std::string& command) {
  // cmd.exe /c strips one pair of quotes around the whole line.
  return ::_popen(("\"" + command + "\"").c_str(), "r");
}
int exit_status(FILE* pipe) {
  return ::_pclose(pipe);
}
#else
std::string quoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
FILE* open_pipe(const std::string& command) {
  return ::popen(command.c_str(), "r");
}
int exit_status(FILE* pipe) {
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// Runs the probe with `args`; its log (standard error) goes to `log_file`.
ProbeOutput probe(const std::vector<std::string>& args, const std::filesystem::path& log_file) {
  std::string command = quoted(NORTA_PROBE_PATH);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " 2>" + quoted(log_file.string());
  ProbeOutput out;
  FILE* pipe = open_pipe(command);
  if (pipe == nullptr) return out;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  out.status = exit_status(pipe);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    auto line = nlohmann::ordered_json::parse(text.substr(start, end - start));
    if (line.contains("item")) {
      out.items.push_back(line["item"]);
      out.item_before.push_back(out.lines.size());
    } else {
      out.lines.push_back(std::move(line));
    }
  }
  return out;
}

services::SourceResult result_from(const nlohmann::ordered_json& j) {
  services::SourceResult r;
  r.source_name = j.at("source_name");
  r.source_type = j.at("source_type");
  r.fetched_count = j.at("fetched_count");
  r.matched_count = j.at("matched_count");
  r.added_count = j.at("added_count");
  r.skipped_count = j.at("skipped_count");
  r.error_count = j.at("error_count");
  r.error_message = j.at("error_message");
  return r;
}

class ProbeRun : public ::testing::Test {
 protected:
  ProbeRun() { std::ofstream(sites_file_) << world_.sites_json(); }

  ProbeOutput run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"run", "--data-dir", data_dir_.string(), "--sites",
                                     sites_file_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return probe(args, tmp_.path() / "probe.log");
  }

  TempDir tmp_;
  std::filesystem::path data_dir_ = tmp_.path() / "data-root";
  std::filesystem::path sites_file_ = tmp_.path() / "sites.json";
  World world_;
};

TEST_F(ProbeRun, PrintsEveryResultThenTheReportBoxAsTheWindowShowsIt) {
  world_.set_fault("caa", Fault::http_403);
  const ProbeOutput first = run();
  // A fresh store with no settings: the nine sources that are on by default, then box,
  // title and text.
  ASSERT_EQ(first.lines.size(), 9u + 3u);
  EXPECT_EQ(first.status, 1);  // a source failed

  std::vector<services::SourceResult> results;
  for (std::size_t i = 0; i < 9; ++i) results.push_back(result_from(first.lines[i]));
  EXPECT_EQ(results.front().source_name, "e-Gov パブリックコメント");
  EXPECT_EQ(results[6].source_name, "消費者庁");
  EXPECT_EQ(results[6].error_message, "HTTP 403");
  int added = 0;
  for (const auto& r : results) added += r.added_count;
  EXPECT_GT(added, 0);

  // Every fetched item of a source is printed before that source's line, with its hits and
  // rating; the kept ones are exactly the source's matched items.
  ASSERT_EQ(first.items.size(), first.item_before.size());
  std::map<std::string, int> fetched, kept;
  for (std::size_t i = 0; i < first.items.size(); ++i) {
    const auto& item = first.items[i];
    const std::string source = item.at("source_name");
    SCOPED_TRACE(source + " " + item.at("title").get<std::string>());
    EXPECT_EQ(first.lines.at(first.item_before[i]).at("source_name"), source);
    ++fetched[source];
    const bool hit = !item.at("hits").empty();
    kept[source] += hit;
    EXPECT_EQ(item.at("importance").is_null(), !hit);
    EXPECT_EQ(item.at("importance_reason").is_null(), !hit);
  }
  for (const auto& r : results) {
    SCOPED_TRACE(r.source_name);
    EXPECT_EQ(fetched[r.source_name], r.fetched_count);
    EXPECT_EQ(kept[r.source_name], r.matched_count);
  }
  // The Tax Agency's advice names 電子帳簿保存法 and 印紙税 in every summary; only titles that
  // name a watched word keep their items.
  const services::SourceResult& tax = results[7];
  ASSERT_EQ(tax.source_name, "国税庁");
  EXPECT_GT(tax.matched_count, 0);
  EXPECT_LT(tax.matched_count, tax.fetched_count);
  for (const auto& item : first.items) {
    if (item.at("source_name") != "国税庁" || item.at("hits").empty()) continue;
    const std::string title = item.at("title");
    for (const std::string hit : item.at("hits")) {
      EXPECT_NE(title.find(hit), std::string::npos) << title;
    }
    const std::string reason = item.at("importance_reason");
    EXPECT_NE(reason.find("（タイトル）"), std::string::npos) << reason;
  }

  const services::RunReport expected = services::build_run_report(results, "", "");
  EXPECT_EQ(first.lines[9], nlohmann::ordered_json({{"box", "warning"}}));
  EXPECT_EQ(first.lines[10], nlohmann::ordered_json({{"title", "更新確認 — 一部取得失敗"}}));
  // Above the per-source lines, what the sources' history says of them: with the fixtures'
  // dates months behind the clock, most are quiet, and the failed one has never worked.
  const db::Store written{data_dir_, std::nullopt};
  const std::string section = services::health_section(services::assess_sources(
      written, text::japan_iso(std::chrono::system_clock::now()).substr(0, 10)));
  EXPECT_NE(section.find("注意：消費者庁 — まだ一度も取得できていません"), std::string::npos);
  EXPECT_EQ(first.lines[11],
            nlohmann::ordered_json({{"text", services::with_health_section(
                                                 expected.text, expected.detail, section)}}));
  EXPECT_NE(expected.text.find("⚠ 消費者庁  取得できませんでした\n    理由："
                               "接続先サイトが自動取得を制限している可能性があります。"),
            std::string::npos);

  // Into the store given, as the window would have left it.
  const db::Store store{data_dir_, std::nullopt};
  EXPECT_EQ(static_cast<int>(db::fetch_articles(store).size()), added);
  EXPECT_TRUE(std::regex_match(db::get_app_state(store, "last_checked"),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})")));
  EXPECT_FALSE(db::fetch_keywords(store).empty());  // seeded

  // Again with the limit "small" and the site back: only its articles are new.
  world_.clear_faults();
  const ProbeOutput second = run({"--limit", "small"});
  ASSERT_EQ(second.lines.size(), 9u + 3u);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(db::get_app_state(store, "fetch_limit_mode"), "small");
  for (std::size_t i = 0; i < 9; ++i) {
    const services::SourceResult r = result_from(second.lines[i]);
    SCOPED_TRACE(r.source_name);
    EXPECT_EQ(r.error_message, "");
    if (i == 6) {
      EXPECT_GT(r.added_count, 0);
    } else {
      EXPECT_EQ(r.added_count, 0);
      EXPECT_EQ(r.skipped_count, r.matched_count);
    }
  }
  const services::SourceResult nta = result_from(second.lines[7]);
  EXPECT_EQ(nta.source_name, "国税庁");
  EXPECT_EQ(nta.fetched_count, 10);  // of some 200 entries on its page
  EXPECT_EQ(second.lines[9], nlohmann::ordered_json({{"box", "information"}}));
  EXPECT_EQ(second.lines[10], nlohmann::ordered_json({{"title", "更新確認 — 完了"}}));
}

TEST_F(ProbeRun, RejectsAnUnknownLimit) {
  const ProbeOutput out = run({"--limit", "huge"});
  EXPECT_EQ(out.status, 2);
  EXPECT_TRUE(out.lines.empty());
  EXPECT_EQ(world_.request_count(), 0u);
}

TEST_F(ProbeRun, SearchFindsWhatARunStored) {
  run();
  std::string title, url;
  for (const auto& item : run().items) {  // the second run adds nothing; its items are stored
    if (item["importance"].is_null()) continue;
    title = item["title"];
    url = item["url"];
    break;
  }
  ASSERT_FALSE(title.empty());
  const auto log = tmp_.path() / "search.log";
  const ProbeOutput found = probe({"search", "--data-dir", data_dir_.string(), title}, log);
  EXPECT_EQ(found.status, 0);
  std::vector<std::string> urls;
  for (const auto& line : found.lines) urls.push_back(line.at("url"));
  EXPECT_NE(std::find(urls.begin(), urls.end(), url), urls.end()) << title;
  EXPECT_EQ(found.lines.at(0).at("title").get<std::string>().empty(), false);

  // The search syntax of the window: either of two terms.
  const ProbeOutput either =
      probe({"search", "--data-dir", data_dir_.string(), "存在しない語句", "OR", title}, log);
  EXPECT_EQ(either.lines.size(), found.lines.size());

  const ProbeOutput none =
      probe({"search", "--data-dir", data_dir_.string(), "\"", "存在しない語句"}, log);
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(none.lines.empty());

  const ProbeOutput no_store =
      probe({"search", "--data-dir", (tmp_.path() / "nothing").string(), "法"}, log);
  EXPECT_EQ(no_store.status, 1);
  ASSERT_EQ(no_store.lines.size(), 1u);
  EXPECT_TRUE(no_store.lines[0].contains("error"));
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "nothing"));
  EXPECT_EQ(probe({"search", "--data-dir", data_dir_.string()}, log).status, 2);
}

TEST(ProbeHumanize, PrintsReasonActionAndRawForEachText) {
  TempDir tmp;
  const ProbeOutput out =
      probe({"humanize", "HTTP 404", "", "第一候補失敗(HTTP 404) / x"}, tmp.path() / "probe.log");
  EXPECT_EQ(out.status, 0);
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[0], nlohmann::ordered_json(
                              {{"reason", "取得先ページが移動または削除された可能性があります。"},
                               {"action", "公式サイトのURL変更を確認してください。"},
                               {"raw", "HTTP 404"}}));
  // An empty text is no failure: no record.
  EXPECT_EQ(out.lines[1],
            nlohmann::ordered_json({{"reason", nullptr}, {"action", nullptr}, {"raw", ""}}));
  EXPECT_EQ(out.lines[2]["reason"], "接続先サイト側で通信が切断されたか、応答がありませんでした。");
}

}  // namespace
}  // namespace norta::probe
