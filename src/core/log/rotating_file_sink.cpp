#include "log/rotating_file_sink.h"

#include <stdexcept>
#include <system_error>

#include "text/utf8.h"

namespace norta::log {

namespace fs = std::filesystem;

RotatingFileSink::RotatingFileSink(fs::path file, std::size_t max_bytes, int backup_count)
    : file_(std::move(file)), max_bytes_(max_bytes), backup_count_(backup_count) {
  open();
}

void RotatingFileSink::open() {
  out_.close();
  out_.clear();
  out_.open(file_, std::ios::binary | std::ios::app);
  if (!out_) throw std::runtime_error("cannot open log file " + text::path_to_utf8(file_));
  std::error_code ec;
  const auto existing = fs::file_size(file_, ec);
  size_ = ec ? 0 : static_cast<std::size_t>(existing);
}

void RotatingFileSink::rotate() {
  out_.close();
  std::error_code ec;
  auto backup = [this](int i) {
    fs::path p = file_;
    p += ".";
    p += std::to_string(i);
    return p;
  };
  for (int i = backup_count_ - 1; i >= 1; --i) {
    const fs::path src = backup(i);
    if (fs::exists(src, ec)) {
      fs::remove(backup(i + 1), ec);
      fs::rename(src, backup(i + 1), ec);
    }
  }
  if (backup_count_ > 0) {
    fs::remove(backup(1), ec);
    fs::rename(file_, backup(1), ec);
  } else {
    fs::remove(file_, ec);
  }
  open();
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  // Rotate before a line would bring the file to the limit. An empty file is never rotated,
  // so a single oversized line does not push the backups out one by one.
  if (size_ > 0 && size_ + formatted.size() >= max_bytes_) rotate();
  out_.write(formatted.data(), static_cast<std::streamsize>(formatted.size()));
  out_.flush();
  size_ += formatted.size();
}

void RotatingFileSink::flush_() {
  out_.flush();
}

}  // namespace norta::log
