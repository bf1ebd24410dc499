#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "log/logging.h"

namespace norta::testing {

// Collects what is logged while it lives, DEBUG included, in two views: the records (logger,
// level, message) and the lines in the program's layout
// ("2026-05-15 09:30:12 [INFO] rss_source: message").
class CapturedLog final {
 public:
  struct Record {
    std::string logger;
    spdlog::level::level_enum level;
    std::string message;
  };

  CapturedLog() : sink_(std::make_shared<Sink>()) {
    sink_->set_formatter(log::make_formatter());
    log::add_sink(sink_);
  }
  ~CapturedLog() { log::remove_sink(sink_); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<Record> records() const {
    std::lock_guard lock(sink_->records_mutex);
    return sink_->records;
  }

  // The messages written by `logger`, in order.
  std::vector<std::string> messages(const std::string& logger) const {
    std::vector<std::string> out;
    for (const Record& r : records()) {
      if (r.logger == logger) out.push_back(r.message);
    }
    return out;
  }

  // Each line without its time stamp and line break: "[INFO] rss_source: message".
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::lock_guard lock(sink_->records_mutex);
    for (std::string line : sink_->lines) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      const auto bracket = line.find(" [");
      out.push_back(bracket == std::string::npos ? line : line.substr(bracket + 1));
    }
    return out;
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    std::mutex records_mutex;
    std::vector<Record> records;
    std::vector<std::string> lines;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(records_mutex);
      records.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), msg.level,
                         std::string(msg.payload.begin(), msg.payload.end())});
      spdlog::memory_buf_t formatted;
      formatter_->format(msg, formatted);
      lines.emplace_back(formatted.data(), formatted.size());
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace norta::testing
