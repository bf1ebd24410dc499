#pragma once
#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "log/logging.h"

namespace norta::testing {

// Captures the log lines written while it lives, in the program's line layout
// ("2026-05-15 09:30:12 [INFO] rss_source: message").
class LogCapture final {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
    sink_->set_formatter(log::make_formatter());
    log::add_sink(sink_);
  }
  ~LogCapture() { log::remove_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each line without its time stamp and line break: "[INFO] rss_source: message".
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (std::string line : sink_->last_formatted()) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      const auto bracket = line.find(" [");
      out.push_back(bracket == std::string::npos ? line : line.substr(bracket + 1));
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace norta::testing
