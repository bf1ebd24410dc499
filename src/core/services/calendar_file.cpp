#include "services/calendar_file.h"

#include <fmt/format.h>
#include <cstdint>

#include "services/deadline.h"
#include "text/web_address.h"

namespace norta::services {

namespace {

using namespace std::chrono;

constexpr std::size_t MAX_LINE_OCTETS = 75;

std::string utc_stamp(text::TimePoint tp) {
  const auto secs = floor<seconds>(tp);
  const auto day = floor<days>(secs);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> time(secs - day);
  return fmt::format("{:04d}{:02d}{:02d}T{:02d}{:02d}{:02d}Z", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

// FNV-1a: a stable short name of the address for the UID, the same on every machine.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string ics_uri(std::string_view address) {
  const std::string cleaned = text::clean_web_address(address);
  if (!text::is_clean_web_address(cleaned)) return {};
  // A URI property holds ASCII only; other characters are written as their UTF-8 escapes.
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : cleaned) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && c != '"' && c != '<' && c != '>' && c != '`' && c != '{' && c != '}' &&
        c != '|' && c != '^') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(HEX[byte >> 4]);
      out.push_back(HEX[byte & 0x0F]);
    }
  }
  return out;
}

std::string ics_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\':
      case ';':
      case ',':
        out += '\\';
        out += c;
        break;
      case '\r':
        if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // Other control characters have no place in a calendar text; a tab may stay.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7F') break;
        out += c;
    }
  }
  return out;
}

std::string ics_line(std::string_view line) {
  std::string out;
  std::size_t limit = MAX_LINE_OCTETS;  // the leading space counts on continuation lines
  while (line.size() > limit) {
    std::size_t cut = limit;
    while (cut > 0 && is_continuation_byte(line[cut])) --cut;
    if (cut == 0) cut = limit;  // not UTF-8: cut where the octets run out
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    limit = MAX_LINE_OCTETS - 1;
  }
  out.append(line);
  out += "\r\n";
  return out;
}

std::optional<std::string> reminder_trigger(text::TimePoint at, text::TimePoint now) {
  if (at - days(ICS_REMINDER_DAYS) > now) return fmt::format("-P{}D", ICS_REMINDER_DAYS);
  if (at - hours(1) > now) return std::string("-PT1H");
  return std::nullopt;
}

std::optional<std::string> deadline_calendar_file(const DeadlineEvent& event, text::TimePoint now) {
  const auto at = text::parse_japan_iso(event.deadline);
  if (!at) return std::nullopt;
  const std::string summary = "【締切】" + event.title;
  const std::string when = deadline_field(event.deadline);
  // Only an address that is one clean token goes into the file: anything else could end the line
  // and start properties of its own.
  const std::string url = ics_uri(event.url);
  std::string description = "意見募集の締切：" + when + "（日本時間）";
  if (!url.empty()) description += "\n" + url;
  const std::string uid =
      fmt::format("norta-{:016x}-{}@quorvix-norta", fnv1a(event.url), utc_stamp(*at));

  std::string out;
  for (const std::string& line : {
           std::string("BEGIN:VCALENDAR"),
           std::string("VERSION:2.0"),
           std::string("PRODID:") + ICS_PRODUCT_ID,
           std::string("CALSCALE:GREGORIAN"),
           std::string("METHOD:PUBLISH"),
           std::string("BEGIN:VEVENT"),
           "UID:" + uid,
           "DTSTAMP:" + utc_stamp(now),
           "DTSTART:" + utc_stamp(*at),
           "SUMMARY:" + ics_text(summary),
           "DESCRIPTION:" + ics_text(description),
       }) {
    out += ics_line(line);
  }
  if (!url.empty()) out += ics_line("URL:" + url);
  if (const auto trigger = reminder_trigger(*at, now)) {
    for (const std::string& line : {
             std::string("BEGIN:VALARM"),
             std::string("ACTION:DISPLAY"),
             "DESCRIPTION:" + ics_text(summary),
             "TRIGGER:" + *trigger,
             std::string("END:VALARM"),
         }) {
      out += ics_line(line);
    }
  }
  out += ics_line("END:VEVENT");
  out += ics_line("END:VCALENDAR");
  return out;
}

}  // namespace norta::services
