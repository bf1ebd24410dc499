// norta-probe's health verb and conditional requests across processes: each run is the built
// program, started afresh, against the loopback world.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "services/catalogue.h"
#include "support/nta_page.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace norta::probe {
namespace {

using testing::World;

#ifdef _WIN32
// On Windows each argument is only wrapped in double quotes, with no escaping inside. These tests
// pass paths and verbs that hold no quotes themselves.
std::string quoted(const std::string& arg) {
  return "\"" + arg + "\"";
}
// cmd.exe /c strips one pair of quotes around the whole line. The extra outer pair keeps the
// quotes around the program path and the arguments intact.
FILE* open_pipe(const std::string& command) {
  return ::_popen(("\"" + command + "\"").c_str(), "r");
}
int close_pipe(FILE* pipe) {
  return ::_pclose(pipe);
}
#else
// POSIX single quoting turns each embedded quote into '\'' (close, escaped quote, reopen), so it's
// becomes 'it'\''s'. Every other character is copied as is.
std::string quoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
FILE* open_pipe(const std::string& command) {
  return ::popen(command.c_str(), "r");
}
int close_pipe(FILE* pipe) {
  // pclose returns a wait status. Only a normal exit yields its exit code; a child ended by a
  // signal gives -1.
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

class ProbeHealth : public ::testing::Test {
 protected:
  // Runs before any probe process starts. It writes sites.json pointing at the loopback world,
  // creates the store, and records source_enabled.<id> for every catalogue source, with "true"
  // only for nta. Later runs therefore make only the Tax Agency's requests.
  ProbeHealth() {
    std::ofstream(sites_file_) << world_.sites_json();
    // Only the Tax Agency runs: the others add nothing here but time.
    const db::Store store{data_dir_, std::nullopt};
    db::initialize_db(store);
    for (const services::SourceEntry& entry : services::SOURCES) {
      db::set_app_state(store, "source_enabled." + entry.id, entry.id == "nta" ? "true" : "false");
    }
  }

  // The JSON lines the probe printed.
  std::vector<nlohmann::json> probe(const std::vector<std::string>& args) {
    // Standard error is redirected to probe.log, so the pipe carries only the JSON lines printed
    // on standard output.
    std::string command = quoted(NORTA_PROBE_PATH);
    for (const std::string& a : args) command += " " + quoted(a);
    command += " 2>" + quoted((tmp_.path() / "probe.log").string());
    std::vector<nlohmann::json> lines;
    FILE* pipe = open_pipe(command);
    // If the pipe cannot be opened the result is empty, and a test's .at() on the missing lines
    // then fails it.
    if (pipe == nullptr) return lines;
    std::string text;
    char buf[4096];
    // The output is read to end of file before the pipe is closed, so the child has finished
    // writing.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    close_pipe(pipe);
    std::size_t start = 0;
    // The output is split on newlines, and a fragment after the last newline is dropped. Every
    // full line must be JSON, or parse throws and the test fails.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    }
    return lines;
  }

  std::vector<nlohmann::json> run() {
    return probe({"run", "--data-dir", data_dir_.string(), "--sites", sites_file_.string()});
  }

  // The fixed --today keeps age-based health states independent of the clock. The function returns
  // null JSON when no nta line is printed, and .at() on that throws.
  nlohmann::json nta_health() {
    for (const nlohmann::json& line :
         probe({"health", "--data-dir", data_dir_.string(), "--today", "2026-06-01"})) {
      if (line.value("source_id", "") == "nta") return line;
    }
    return nullptr;
  }

  // Declaration order matters: tmp_ must exist before data_dir_ and sites_file_ are built from its
  // path, and world_ before the constructor body writes its sites.
  testing::TempDir tmp_;
  std::filesystem::path data_dir_ = tmp_.path() / "data-root";
  std::filesystem::path sites_file_ = tmp_.path() / "sites.json";
  World world_;
};

nlohmann::json source_line(const std::vector<nlohmann::json>& lines, const std::string& name) {
  for (const nlohmann::json& line : lines) {
    if (line.value("source_name", "") == name) return line;
  }
  return nullptr;
}

// The first process has no stored validator, so it sends an empty If-None-Match. The second, a
// fresh process, reads the validator left in the data directory, makes the single nta request, and
// is answered not modified with nothing fetched.
TEST_F(ProbeHealth, ASecondProcessSendsTheValidatorAndIsAnsweredNotModified) {
  world_.set_validators(true);
  const std::vector<nlohmann::json> first = run();
  EXPECT_EQ(source_line(first, "国税庁").at("not_modified"), false);
  EXPECT_EQ(world_.requests().at(0).header("If-None-Match"), "");
  world_.reset_requests();

  const std::vector<nlohmann::json> second = run();
  ASSERT_EQ(world_.request_count(), 1u);
  EXPECT_NE(world_.requests()[0].header("If-None-Match"), "");
  const nlohmann::json nta = source_line(second, "国税庁");
  EXPECT_EQ(nta.at("not_modified"), true);
  EXPECT_EQ(nta.at("error_message"), "");
  EXPECT_EQ(nta.at("fetched_count"), 0);
  // The last three lines of a run are box, title and text, so size() - 2 is the title.
  EXPECT_EQ(second.at(second.size() - 2).at("title"), "更新確認 — 変更なし");
  EXPECT_EQ(nta_health().at("state"), "ok");
}

// Two runs over a 40-entry page set the usual entry count. A third run over a 2-entry page is then
// judged a layout change rather than a failure, so consecutive_failures stays 0.
TEST_F(ProbeHealth, PrintsOneLinePerSourceAfterTheCollapse) {
  world_.set_page("nta", testing::NTA_LIST_PATH, testing::nta_list_page(40));
  run();
  run();
  EXPECT_EQ(nta_health().at("state"), "ok");
  world_.set_page("nta", testing::NTA_LIST_PATH, testing::nta_list_page(2));
  run();

  const std::vector<nlohmann::json> lines =
      probe({"health", "--data-dir", data_dir_.string(), "--today", "2026-06-01"});
  // The health verb prints one line for each catalogue source, including the disabled ones.
  ASSERT_EQ(lines.size(), services::SOURCES.size());
  for (const nlohmann::json& line : lines) {
    for (const char* key :
         {"source_id", "source_name", "state", "last_success", "consecutive_failures",
          "newest_item_date", "entries_last_run", "usual_entries", "warning"}) {
      EXPECT_TRUE(line.contains(key)) << key;
    }
    if (line.at("source_id") != "nta") {
      EXPECT_EQ(line.at("state"), "disabled");
    }
  }
  const nlohmann::json nta = nta_health();
  EXPECT_EQ(nta.at("state"), "layout_changed");
  EXPECT_EQ(nta.at("entries_last_run"), 2);
  EXPECT_EQ(nta.at("usual_entries"), 30);
  EXPECT_EQ(nta.at("consecutive_failures"), 0);
  EXPECT_EQ(nta.at("newest_item_date"), "2026-05-28");
  EXPECT_EQ(nta.at("warning"), "ページの構成が変わった可能性があります（通常 30 件 → 2 件）");
}

}  // namespace
}  // namespace norta::probe
