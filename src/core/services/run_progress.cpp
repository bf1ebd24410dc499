/*
 * Turns progress callbacks and check times into toolbar values and text, keeping no state between
 * calls.
 */
#include "services/run_progress.h"

#include <fmt/format.h>

#include "db/database.h"
#include "services/error_messages.h"
#include "services/fetcher.h"
#include "text/time.h"

namespace norta::services {

ProgressUpdate progress_update(int current, int total, std::string_view source_name,
                               std::string_view phase) {
  ProgressUpdate update;
  if (phase == PHASE_START) {
    // The start of source 3 of 10 shows 20, the share already done; a zero total shows 0.
    update.bar = total == 0 ? 0.0 : (current - 1) * 100.0 / total;
    update.text =
        fmt::format("取得中：{}（{}/{}）", short_source_name(source_name), current, total);
  } else {
    // Any other phase marks the source done: 3 of 10 gives 30, and the text stays unset, so the
    // source name remains.
    update.bar = total == 0 ? 100.0 : current * 100.0 / total;
  }
  return update;
}

std::string last_checked_text(std::chrono::system_clock::time_point tp) {
  return text::local_time_text(tp, LAST_CHECKED_FORMAT);
}

std::string last_check_label(std::string_view last_checked) {
  return std::string(LAST_CHECK_PREFIX) +
         std::string(last_checked.empty() ? std::string_view(db::NOT_CHECKED_YET) : last_checked);
}

std::optional<std::string> idle_status_text(std::string_view current_status,
                                            std::string_view last_checked) {
  // Matched on the shown text, so these words must stay in step with the status texts the run
  // report writes.
  if (current_status.find("一部失敗") != std::string_view::npos ||
      current_status.find("取得失敗") != std::string_view::npos ||
      current_status.starts_with("自動確認 ")) {
    return std::nullopt;
  }
  return last_check_label(last_checked);
}

}  // namespace norta::services
