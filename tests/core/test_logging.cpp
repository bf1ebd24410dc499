/*
 * Checks the process-wide logging setup and the size-based rotating file output behind it. The
 * setup tests run their work in a child process through EXPECT_EXIT, then read app.log from the
 * parent. These checks cover the line layout, the dropping of debug records, the exception text on
 * its own line after a failure, and that lines from two threads stay whole. The RotatingFileSink
 * tests build a sink with a bare message pattern and small limits, to check when it rotates, how
 * many backups stay, and that an existing file's size counts toward the limit.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <spdlog/pattern_formatter.h>

#include "log/logging.h"
#include "log/rotating_file_sink.h"
#include "support/temp_dir.h"

namespace norta::log {
namespace {

namespace fs = std::filesystem;
using norta::testing::TempDir;

// Binary mode, so the bytes compared are exactly those written, with no newline translation.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline yields nothing after the final newline, so a file of five complete lines gives five
// entries.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Run in a child process: each sets the process-wide log up and exits.
[[noreturn]] void write_sample_records(const fs::path& logs) {
  setup_logging(logs);
  setup_logging(logs);  // harmless: still one output
  auto logger = get_logger("fetcher");
  // This is below the level that setup installs, and the expected five-line file shows it is not
  // written.
  logger->debug("見えない");
  logger->info("取得開始 {}件", 3);
  logger->warn("警告");
  try {
    throw std::runtime_error("接続が切れました");
  } catch (const std::exception& e) {
    // Writes the ERROR record and then the exception's text as the following line, which the first
    // test reads as lines[2] and lines[3].
    log_failure(*logger, "金融庁 取得失敗", e);
  }
  logger->critical("重大");
  // The child must end itself for EXPECT_EXIT, and code 0 is what the parent asserts before
  // reading the files.
  std::exit(0);
}

[[noreturn]] void write_from_two_threads(const fs::path& logs) {
  setup_logging(logs);
  auto work = [](const char* name) {
    auto logger = get_logger(name);
    // Each thread writes 2000 lines of 200 characters, 4000 in all, so the parent also reads
    // app.log.1 if it exists.
    for (int i = 0; i < 2000; ++i) logger->info("{}", std::string(200, 'x'));
  };
  std::thread a(work, "ui"), b(work, "worker");
  a.join();
  b.join();
  std::exit(0);
}

// setup_logging changes process-wide state for good, so each check runs in a forked child.
using SetupLogging = ::testing::Test;

TEST_F(SetupLogging, WritesTheLineLayoutOnceAndDropsDebug) {
  TempDir dir;
  const fs::path logs = dir.path() / "logs";
  EXPECT_EXIT(write_sample_records(logs), ::testing::ExitedWithCode(0), "");
  const auto lines = lines_of(read_all(logs / "app.log"));
  // The five lines are info, warn, the error and its description, and critical. The debug record
  // is absent, and the doubled setup wrote nothing twice.
  ASSERT_EQ(lines.size(), 5u) << read_all(logs / "app.log");
  // Date, time to the second, the bracketed level with WARNING spelled out, the logger name, then
  // the message.
  const std::regex layout(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(INFO|WARNING|ERROR|CRITICAL)\] fetcher: .+)");
  EXPECT_TRUE(std::regex_match(lines[0], layout)) << lines[0];
  EXPECT_NE(lines[0].find("[INFO] fetcher: 取得開始 3件"), std::string::npos);
  EXPECT_NE(lines[1].find("[WARNING] fetcher: 警告"), std::string::npos);
  EXPECT_NE(lines[2].find("[ERROR] fetcher: 金融庁 取得失敗"), std::string::npos);
  EXPECT_EQ(lines[3], "接続が切れました");  // the failure's description on the next line
  EXPECT_NE(lines[4].find("[CRITICAL] fetcher: 重大"), std::string::npos);
}

TEST_F(SetupLogging, TwoThreadsNeverInterleaveWithinALine) {
  TempDir dir;
  const fs::path logs = dir.path() / "logs";
  EXPECT_EXIT(write_from_two_threads(logs), ::testing::ExitedWithCode(0), "");
  int count = 0;
  for (const auto& name : {"app.log", "app.log.1"}) {
    if (!fs::exists(logs / name)) continue;
    for (const auto& line : lines_of(read_all(logs / name))) {
      // A line broken by the other thread's write would fail this suffix check or change the
      // count.
      EXPECT_TRUE(line.ends_with(": " + std::string(200, 'x'))) << line.substr(0, 60);
      ++count;
    }
  }
  // Exactly 4000 lines across both files means no line was lost or split in two.
  EXPECT_EQ(count, 4000);
}

// Drives the rotating output directly with a small limit.
struct Rotation {
  TempDir dir;
  // Declared after dir so that its initialiser can use dir.path().
  fs::path file = dir.path() / "app.log";
  std::shared_ptr<RotatingFileSink> sink;
  std::shared_ptr<spdlog::logger> logger;
  explicit Rotation(std::size_t limit) {
    // The limit is in bytes and three backups are kept. The %v pattern writes only the message, so
    // each record costs its text plus a newline.
    sink = std::make_shared<RotatingFileSink>(file, limit, 3);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
    logger = std::make_shared<spdlog::logger>("rotation", sink);
  }
  int files() const {
    int n = 0;
    // Counts the regular files in the directory, which are app.log plus each backup.
    for (const auto& e : fs::directory_iterator(dir.path())) n += e.is_regular_file();
    return n;
  }
};

// The sink rotates before writing whenever the current size plus the new line would reach the
// limit. Merely reaching it, not only passing it, triggers rotation.
TEST(RotatingFileSink, RotatesBeforeALineWouldReachTheLimit) {
  Rotation r(20);
  r.logger->info("aaaaaaaa");   // 9 bytes with the newline
  r.logger->info("bbbbbbbbb");  // 10 more would reach 19: stays
  EXPECT_EQ(read_all(r.file), "aaaaaaaa\nbbbbbbbbb\n");
  r.logger->info("c");  // 19 + 2 = 21 >= 20: rotate first
  EXPECT_EQ(read_all(r.file), "c\n");
  EXPECT_EQ(read_all(r.dir.path() / "app.log.1"), "aaaaaaaa\nbbbbbbbbb\n");
}

TEST(RotatingFileSink, KeepsThreeBackupsAndDiscardsTheOldest) {
  Rotation r(10);
  for (const char* msg : {"first0001", "second002", "third0003", "fourth004", "fifth0005"}) {
    r.logger->info(msg);
  }
  // Each 10-byte line reaches the limit of 10 by itself, so each later write rotates. With three
  // backups kept, first0001 is gone after five writes.
  EXPECT_EQ(r.files(), 4);
  EXPECT_EQ(read_all(r.file), "fifth0005\n");
  EXPECT_EQ(read_all(r.dir.path() / "app.log.1"), "fourth004\n");
  EXPECT_EQ(read_all(r.dir.path() / "app.log.2"), "third0003\n");
  EXPECT_EQ(read_all(r.dir.path() / "app.log.3"), "second002\n");
}

// The sink must take the existing file's 13 bytes as its starting size, or the 8 new bytes would
// not reach 20 and no rotation would happen.
TEST(RotatingFileSink, AppendsToAnExistingFileAndCountsItsSize) {
  TempDir dir;
  std::ofstream(dir.path() / "app.log") << "previous run\n";  // 13 bytes
  auto sink = std::make_shared<RotatingFileSink>(dir.path() / "app.log", 20, 3);
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
  spdlog::logger logger("x", sink);
  logger.info("1234567");  // 13 + 8 = 21: rotates
  EXPECT_EQ(read_all(dir.path() / "app.log.1"), "previous run\n");
  EXPECT_EQ(read_all(dir.path() / "app.log"), "1234567\n");
}

}  // namespace
}  // namespace norta::log
