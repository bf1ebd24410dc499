/*
 * Converts between system_clock instants and Japan wall-clock text and dates. Every conversion
 * asks ICU for the Asia/Tokyo offset that applies at the moment in question, through one zone
 * object that all calls share. Formatting adds the offset to the floored seconds and splits the
 * result into a calendar day and a time of day. Parsing checks the fixed layout field by field,
 * builds the wall time as if it were UTC, and then subtracts the offset looked up for that
 * wall-clock time.
 */
#include "text/japan_time.h"

#include <fmt/format.h>
#include <array>
#include <memory>

#include <unicode/timezone.h>

namespace norta::text {

namespace {

using namespace std::chrono;

// Japan keeps one offset all year, but the zone's rules come from ICU's own data rather than
// from a constant, and never from the machine's zone.
const icu::TimeZone& tokyo() {
  // Built on the first call and kept for the rest of the program, so the zone data is loaded only
  // once.
  static const std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("Asia/Tokyo")));
  return *zone;
}

// The zone's offset at an instant (local = false) or at a wall-clock time (local = true).
seconds tokyo_offset(std::int64_t epoch_ms, bool local) {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  tokyo().getOffset(static_cast<UDate>(epoch_ms), local, raw, dst, status);
  // On an ICU failure the fixed nine-hour offset is used, so callers always get a result.
  if (U_FAILURE(status)) return hours(9);
  return duration_cast<seconds>(milliseconds(raw + dst));
}

// Reads `count` decimal digits starting at byte `from`, e.g. digits("2026-12-25T23:59", 5, 2)
// gives 12. Any non-digit gives -1, which the parser treats as invalid. The caller checks the
// length first, so every index is in range.
int digits(std::string_view s, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

}  // namespace

std::string japan_iso(TimePoint tp) {
  const auto secs = floor<seconds>(tp);
  const auto ms = duration_cast<milliseconds>(secs.time_since_epoch()).count();
  const auto wall = secs + tokyo_offset(ms, false);
  const auto day = floor<days>(wall);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> time(wall - day);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

std::optional<TimePoint> parse_japan_iso(std::string_view s) {
  // Only lengths 16 (no seconds) and 19 (with seconds) pass, which keeps every fixed index below
  // inside the text.
  if (s.size() != 16 && s.size() != 19) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':') return std::nullopt;
  if (s.size() == 19 && s[16] != ':') return std::nullopt;
  const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  const int h = digits(s, 11, 2), mi = digits(s, 14, 2);
  const int sec = s.size() == 19 ? digits(s, 17, 2) : 0;
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || sec < 0) return std::nullopt;
  // Day-of-month limits are left to ymd.ok(), so 2026-02-30 is rejected there.
  if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)),
                           day(static_cast<unsigned>(d))};
  if (!ymd.ok()) return std::nullopt;
  const sys_seconds wall = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec);
  const auto wall_ms = duration_cast<milliseconds>(wall.time_since_epoch()).count();
  // The offset is looked up with local = true because `wall` is Tokyo wall-clock time, not an
  // instant: 2026-12-25T23:59 minus 9 h gives 14:59 UTC.
  return TimePoint(wall - tokyo_offset(wall_ms, true));
}

year_month_day japan_date(TimePoint tp) {
  const auto secs = floor<seconds>(tp);
  const auto ms = duration_cast<milliseconds>(secs.time_since_epoch()).count();
  // floor<days> rounds toward the past, so instants before 1970 still land on the right day.
  return year_month_day(floor<days>(secs + tokyo_offset(ms, false)));
}

std::string japanese_weekday(year_month_day day) {
  static constexpr std::array<const char*, 7> MARKS = {"日", "月", "火", "水", "木", "金", "土"};
  // c_encoding() is 0 for Sunday through 6 for Saturday, which matches the order of MARKS.
  return MARKS[weekday(sys_days(day)).c_encoding()];
}

}  // namespace norta::text
