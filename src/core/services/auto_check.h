#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/source_runs.h"
#include "services/catalogue.h"

// Checks the program makes by itself: when one is due, and which sources it leaves out because
// they were visited within the hour or keep failing. Everything it decides from lives in the
// store (the last check, the last automatic attempt, each source's run history), so a restart
// neither repeats a check nor forgets how long a failing source is left alone.
namespace norta::services {

using TimePoint = std::chrono::system_clock::time_point;

// Settings, in app_state. Absent keys read as the defaults; nothing writes them until the user
// saves the settings dialog.
inline constexpr const char* AUTO_CHECK_MODE_KEY = "auto_check_mode";    // off | start | interval
inline constexpr const char* AUTO_CHECK_HOURS_KEY = "auto_check_hours";  // "1" to "24"
// Whether closing the window keeps the program in the tray: "true" or "false" once the user
// answered; absent until then.
inline constexpr const char* AUTO_CHECK_KEEP_IN_TRAY_KEY = "auto_check_keep_in_tray";
// When the last automatic check started, Japan time "2026-12-17T09:30:00".
inline constexpr const char* AUTO_CHECK_LAST_ATTEMPT_KEY = "auto_check_last_attempt";
// The ids of the sources a "failing" notice has been given for, comma separated; a source leaves
// it when it works again, so the next turn to failing is told once more.
inline constexpr const char* AUTO_CHECK_FAILING_TOLD_KEY = "auto_check_failing_told";

enum class AutoCheckMode { off, start, interval };

inline constexpr int AUTO_CHECK_MIN_HOURS = 1;
inline constexpr int AUTO_CHECK_MAX_HOURS = 24;
inline constexpr int AUTO_CHECK_DEFAULT_HOURS = 4;

struct AutoCheckSettings {
  AutoCheckMode mode = AutoCheckMode::off;
  int hours = AUTO_CHECK_DEFAULT_HOURS;
};

// "off", "start", "interval".
const char* auto_check_mode_name(AutoCheckMode mode);
// The settings the stored texts stand for: an unknown mode is off, hours that are not a whole
// number from 1 to 24 are the default.
AutoCheckSettings auto_check_settings(std::string_view stored_mode, std::string_view stored_hours);
AutoCheckSettings read_auto_check_settings(const db::Store& store);
// Writes both keys, in one transaction.
void save_auto_check_settings(const db::Store& store, const AutoCheckSettings& settings);

// A run that heard from no source is tried again after this, not at every tick.
inline constexpr std::chrono::hours AUTO_RETRY_AFTER{1};

// What the schedule decides from.
struct ScheduleFacts {
  std::optional<TimePoint> last_success;  // `last_checked`; none: never checked
  std::optional<TimePoint> last_attempt;  // the last automatic check's start
  bool running = false;                   // a check, manual or automatic, is under way
  bool at_start = false;                  // the first look after the program started
};

// Whether an automatic check should start at `now`. Off never; `start` only at the program's
// start, `interval` at any time; both when the last successful check is `hours` old or more (or
// never happened, or lies in the future: a clock put back is not trusted), never while a check
// runs, and not within AUTO_RETRY_AFTER of the last automatic attempt.
bool auto_check_due(const AutoCheckSettings& settings, const ScheduleFacts& facts, TimePoint now);

// The local time `last_checked` holds ("2026-12-17 09:30"); none for 未確認, empty or other text.
std::optional<TimePoint> parse_last_checked(std::string_view text);
// The facts the store holds; `running` and `at_start` are the caller's.
ScheduleFacts read_schedule_facts(const db::Store& store);
void note_auto_attempt(const db::Store& store, TimePoint when);

// ---- Politeness: per-source backoff of automatic checks --------------------------------------

// A source is visited at most once an hour; after failing runs in a row it waits twice as long
// for each (2, 4, 8, 16 hours), at most a day, and is never given up. Any run that works,
// manual or automatic, starts the count afresh.
inline constexpr std::chrono::hours SOURCE_MIN_INTERVAL{1};
inline constexpr std::chrono::hours SOURCE_MAX_BACKOFF{24};
// The hour is measured between checks; the sources of one check start up to a couple of minutes
// apart, and an hourly check must not miss the one that happened to start last.
inline constexpr std::chrono::minutes SOURCE_START_SLACK{2};

// The wait after a source's last run when it has failed `consecutive_failures` times in a row.
std::chrono::hours source_wait(int consecutive_failures);
// Whether a run of the history counts as the source failing: the site refused or could not be
// reached, or its page could not be read. A 304 is an answer; a store failure is the disk's.
bool run_failed(const db::SourceRun& run);
// When the source may be visited again, from its runs newest first; none without any run (or
// with a start time that cannot be read).
std::optional<TimePoint> source_next_visit(const std::vector<db::SourceRun>& runs);

struct WaitingSource {
  std::string id;
  TimePoint until;
};
// Of `run_sources`, those an automatic check at `now` leaves out, in the given order.
std::vector<WaitingSource> sources_waiting(const db::Store& store,
                                           const std::vector<SourceEntry>& run_sources,
                                           TimePoint now);
// "15:00", or "12-18 15:00" when `until` is not on the local day of `now`.
std::string waiting_time_text(TimePoint until, TimePoint now);

// ---- What is told after a check ----------------------------------------------------------------

// The sources that have turned failing since the last notice (in the given order), and the
// stored list brought up to date: those failing now. Sources no longer failing drop out, so a
// later turn is told again.
std::vector<std::string> newly_failing(const db::Store& store,
                                       const std::vector<std::string>& failing_now);

}  // namespace norta::services
