#pragma once
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace norta::log {

// A size-rotating file output that names its backups app.log.1 .. app.log.N (spdlog's own
// rotating sink would name them app.1.log). The base sink's mutex makes each record one
// locked write, so lines from two threads never interleave.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RotatingFileSink(std::filesystem::path file, std::size_t max_bytes, int backup_count);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open();
  void rotate();

  std::filesystem::path file_;
  std::size_t max_bytes_;
  int backup_count_;
  std::ofstream out_;
  std::size_t size_ = 0;
};

}  // namespace norta::log
