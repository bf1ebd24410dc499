#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "text/japan_time.h"

// A call's deadline as an iCalendar file (RFC 5545) that calendar programs import: UTF-8,
// every line ended by CR LF and folded at 75 octets.
namespace norta::services {

struct DeadlineEvent {
  std::string title;
  std::string url;
  std::string deadline;  // as stored: "2026-12-25T23:59:00", Japan time
};

inline constexpr const char* ICS_PRODUCT_ID = "-//Quorvix//Quorvix Norta//JA";
inline constexpr int ICS_REMINDER_DAYS = 3;

// The reminder's TRIGGER value for a deadline at `at`, judged at `now`: three days before
// ("-P3D"); one hour before ("-PT1H") when three days before has passed; none when that has
// passed too, as a reminder in the past would fire at once or never.
std::optional<std::string> reminder_trigger(text::TimePoint at, text::TimePoint now);

// One VEVENT at the deadline, with the title, the official address and the reminder of
// reminder_trigger (no VALARM when there is none). Its UID follows from the address and the
// deadline, so importing the file again updates the same event. `now` is the DTSTAMP. None when
// the deadline cannot be read.
std::optional<std::string> deadline_calendar_file(const DeadlineEvent& event, text::TimePoint now);

// A TEXT value: backslash, semicolon and comma escaped with a backslash, line breaks as "\n",
// other control characters but the tab left out.
std::string ics_text(std::string_view value);
// A URI value: the address cleaned as a browser reads it, non-ASCII bytes escaped; empty when
// it is no clean http(s) address, which then stays out of the file.
std::string ics_uri(std::string_view address);
// A content line and its CR LF, folded so no line passes 75 octets: each continuation starts
// with one space, and no UTF-8 character is split.
std::string ics_line(std::string_view line);

}  // namespace norta::services
