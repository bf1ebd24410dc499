/*
 * Sets up process-wide logging in which every named logger writes into one shared distributing
 * sink, and the rotating file output and any extra outputs hang off that distributor.
 * setup_logging attaches the file once, under a mutex. get_logger creates or reuses registered
 * loggers that point at the distributor. make_formatter supplies the line layout, including a
 * custom level-name flag. Because loggers hold the distributor rather than the file, a logger can
 * be made before or after setup and still reach the same outputs.
 */
#include "log/logging.h"

#include <atomic>
#include <mutex>

#include <spdlog/details/registry.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/spdlog.h>

#include "log/rotating_file_sink.h"

namespace norta::log {

namespace {

// Formatter flag '*' that writes the level name chosen by level_name into the output buffer.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  // The flag holds no state, so a fresh instance is a full copy when spdlog clones the formatter.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelNameFlag>();
  }

 private:
  // Trace folds into DEBUG; any level not listed, such as off, prints NOTSET.
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
      case spdlog::level::debug:
        return "DEBUG";
      case spdlog::level::info:
        return "INFO";
      case spdlog::level::warn:
        return "WARNING";
      case spdlog::level::err:
        return "ERROR";
      case spdlog::level::critical:
        return "CRITICAL";
      default:
        return "NOTSET";
    }
  }
};

// Every logger writes into this one distributor; outputs are attached to it, so a logger made
// before setup_logging still reaches the file afterwards.
std::shared_ptr<spdlog::sinks::dist_sink_mt> root_sink() {
  static auto sink = [] {
    auto s = std::make_shared<spdlog::sinks::dist_sink_mt>();
    // The distributor passes DEBUG and above; each attached output filters further by its own
    // level.
    s->set_level(spdlog::level::debug);
    return s;
  }();
  return sink;
}

std::mutex& setup_mutex() {
  static std::mutex m;
  return m;
}

// Atomic, so is_initialized can read it without taking the setup mutex.
std::atomic<bool> g_initialized{false};

}  // namespace

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>();
  f->add_flag<LevelNameFlag>('*').set_pattern(LOG_PATTERN);
  return f;
}

void setup_logging(const std::filesystem::path& log_dir) {
  std::lock_guard lock(setup_mutex());
  // A later call returns here, even with another folder.
  if (g_initialized) return;
  std::filesystem::create_directories(log_dir);
  // An output added through add_sink before setup counts as configured, so no file is attached and
  // setup is marked done.
  if (!root_sink()->sinks().empty()) {  // somebody else attached an output already
    g_initialized = true;
    return;
  }
  auto file =
      std::make_shared<RotatingFileSink>(log_dir / LOG_FILE_NAME, MAX_LOG_BYTES, LOG_BACKUP_COUNT);
  // Only INFO and above reach the file; DEBUG records go only to other outputs.
  file->set_level(spdlog::level::info);
  file->set_formatter(make_formatter());
  root_sink()->add_sink(file);
  g_initialized = true;
}

bool is_initialized() {
  return g_initialized;
}

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
  static std::mutex m;
  std::lock_guard lock(m);
  // Checking and registering under one lock keeps two callers from registering the same name
  // twice, which spdlog::register_logger would reject.
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, root_sink());
  logger->set_level(spdlog::level::debug);
  // Flushing at DEBUG flushes after every record the logger passes.
  logger->flush_on(spdlog::level::debug);
  spdlog::register_logger(logger);
  return logger;
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
  root_sink()->add_sink(std::move(sink));
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
  root_sink()->remove_sink(sink);
}

void log_failure(spdlog::logger& logger, const std::string& message, const std::exception& e) {
  // The message comes first, then the exception text on the next line.
  logger.error("{}\n{}", message, e.what());
}

}  // namespace norta::log
