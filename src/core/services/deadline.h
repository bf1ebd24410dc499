#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "text/japan_time.h"

// Deadlines of public comment calls: read from the call's 受付締切日時 line, stored as Japan
// wall-clock time ("2026-12-25T23:59:00"), and counted down in calendar days in Japan.
namespace norta::services {

// The deadline written in a 受付締切日時 line ("2026/06/20 23:59", "2026年6月20日17時",
// "令和8年6月20日（土）午後5時30分", full-width digits, a weekday in brackets), as stored:
// "2026-06-20T23:59:00". A date without a time closes at 23:59 of that day; "24:00" (and 午後12時)
// is 00:00 of the next. None when the text holds no date that exists, or a time that does not
// (25:00, 12:60, 午後13時), or a year outside 1989 to 9999.
std::optional<std::string> parse_deadline(std::string_view line);

// How near a deadline is, for the list's colours. `none`: the item has no deadline.
enum class DeadlineTone { none, open, soon, urgent, closed };

inline constexpr int DEADLINE_SOON_DAYS = 7;    // amber from here down
inline constexpr int DEADLINE_URGENT_DAYS = 3;  // red from here down

struct Countdown {
  std::string text;  // "あと 12 日", "本日締切", "締切済み", or empty without a deadline
  DeadlineTone tone = DeadlineTone::none;
  int days_left = 0;  // calendar days to the deadline's day; 0 on the day and once closed
};

// The countdown of a stored deadline at `now`. Days are calendar days in Japan up to the
// deadline's own time: a deadline at 23:59 is still today's that evening, and one at 00:00 is
// the end of the day before. A deadline at or before `now` (to the second) is closed. An empty
// or unreadable deadline gives the empty countdown.
Countdown deadline_countdown(std::string_view deadline, text::TimePoint now);

// The pane's line: "2026-12-25（金）23:59 締切 — あと 9 日"; empty without a deadline.
std::string deadline_line(std::string_view deadline, text::TimePoint now);

// The pane's deadline row for a call whose deadline line could not be read (stored empty).
inline constexpr const char* DEADLINE_UNREADABLE_TEXT =
    "締切：読み取れませんでした（概要の受付締切日時を確認してください）";

// The pane's line under a deadline that a later run changed: "締切が変更されました（旧：
// 2026-12-20（日）23:59）"; empty when the earlier deadline cannot be read.
std::string deadline_change_line(std::string_view previous);

// The deadline as the CSV file writes it: "2026-12-25 23:59"; empty without a deadline.
std::string deadline_field(std::string_view deadline);

}  // namespace norta::services
