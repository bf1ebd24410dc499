#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

// The application log: logs/app.log beside the program, rotated before a line would bring it to
// 1,000,000 bytes, with backups app.log.1 to app.log.3. Components log through get_logger(name);
// the lines read "2026-05-15 09:30:12 [INFO] fetcher: message".
namespace norta::log {

constexpr std::size_t MAX_LOG_BYTES = 1'000'000;
constexpr int LOG_BACKUP_COUNT = 3;
constexpr const char* LOG_FILE_NAME = "app.log";
// The line layout; %* is the level name as DEBUG, INFO, WARNING, ERROR or CRITICAL.
constexpr const char* LOG_PATTERN = "%Y-%m-%d %H:%M:%S [%*] %n: %v";

// Creates `log_dir` when missing and attaches the rotating file output once per process.
// A second call, also with another folder, attaches nothing. Throws std::runtime_error when
// the folder or the file cannot be created.
void setup_logging(const std::filesystem::path& log_dir);

// The process-wide logger named `name`. Records reach every attached output; before
// setup_logging they go nowhere.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

// Attaches one more output (tests use a capturing sink). It receives DEBUG records too.
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// A formatter that writes the program's line layout, for extra outputs.
std::unique_ptr<spdlog::formatter> make_formatter();

// Logs `message` at ERROR level with the caught failure's description on the following lines.
void log_failure(spdlog::logger& logger, const std::string& message, const std::exception& e);

bool is_initialized();

}  // namespace norta::log
