#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Everything the toolbar shows while an update run starts, runs and settles back to idle, as
// pure functions, so the window only displays it.
namespace norta::services {

inline constexpr const char* UPDATE_BUTTON_TEXT = "  更新確認  ";
inline constexpr const char* UPDATE_BUTTON_RUNNING_TEXT = "取得中…";
inline constexpr const char* STOP_BUTTON_TEXT = "中止";
inline constexpr const char* RUNNING_COUNT_TEXT = "取得中…";
inline constexpr const char* RUNNING_STATUS_TEXT = "取得中…";
inline constexpr const char* RUNNING_PROGRESS_TEXT = "取得中...";  // three full stops
inline constexpr const char* LAST_CHECK_PREFIX = "最終確認：";
inline constexpr const char* LAST_CHECKED_FORMAT = "%Y-%m-%d %H:%M";

// After a run: when the bar and its text leave the toolbar, and when the status text returns
// to the last check time.
inline constexpr std::chrono::milliseconds HIDE_PROGRESS_DELAY{1500};
inline constexpr std::chrono::milliseconds RESTORE_IDLE_DELAY{5000};

// One progress step of the run as the toolbar shows it.
struct ProgressUpdate {
  double bar = 0.0;  // 0 to 100
  // The new progress text, which is also the new run status text; none: both stay.
  std::optional<std::string> text;
};

// For the callback call (current, total, source_name, phase) of the fetch run.
ProgressUpdate progress_update(int current, int total, std::string_view source_name,
                               std::string_view phase);

// The `last_checked` text of a run ending at `tp`, local time as YYYY-MM-DD HH:MM.
std::string last_checked_text(std::chrono::system_clock::time_point tp);

// "最終確認：" and the stored time, or "未確認" when none is stored.
std::string last_check_label(std::string_view last_checked);

// The run status text once the run has settled: none when the current text reports a failure
// ("一部失敗" or "取得失敗") or a check the program made by itself ("自動確認 14:00：…"),
// which stay readable until the next run.
std::optional<std::string> idle_status_text(std::string_view current_status,
                                            std::string_view last_checked);

}  // namespace norta::services
