#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "log/logging.h"

namespace norta::testing {

// Collects the log records written while it lives, DEBUG included.
class CapturedLog final {
 public:
  struct Record {
    std::string logger;
    spdlog::level::level_enum level;
    std::string message;
  };

  CapturedLog() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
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

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    std::mutex records_mutex;
    std::vector<Record> records;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(records_mutex);
      records.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), msg.level,
                         std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace norta::testing
