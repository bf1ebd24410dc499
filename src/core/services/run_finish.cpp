#include "services/run_finish.h"

#include <exception>

#include "services/run_progress.h"
#include "services/settings.h"

namespace norta::services {

FinishedRun finish_run(const db::Store& store, const std::vector<SourceResult>& per_source,
                       std::string_view fatal_error, std::chrono::system_clock::time_point end) {
  FinishedRun finished;
  finished.report = build_run_report(per_source, fatal_error, last_checked_text(end));
  try {
    db::set_app_state(store, LAST_CHECKED_KEY, finished.report.last_checked);
  } catch (const std::exception& e) {
    finished.store_error = e.what();
  }
  return finished;
}

}  // namespace norta::services
