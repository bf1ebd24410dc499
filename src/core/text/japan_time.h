#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Wall-clock time in Japan (Asia/Tokyo), whatever the machine's own zone. Deadlines of public
// comment calls are written and stored this way: "2026-12-25T23:59:00".
namespace norta::text {

using TimePoint = std::chrono::system_clock::time_point;

// The instant as Japan wall-clock time, whole seconds: "2026-12-25T23:59:00".
std::string japan_iso(TimePoint tp);

// The instant of a Japan wall-clock time written "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS";
// none for any other text or a date that does not exist.
std::optional<TimePoint> parse_japan_iso(std::string_view text);

// The calendar day in Japan at that instant.
std::chrono::year_month_day japan_date(TimePoint tp);

// The Japanese weekday mark of a day: "月" to "日".
std::string japanese_weekday(std::chrono::year_month_day day);

}  // namespace norta::text
