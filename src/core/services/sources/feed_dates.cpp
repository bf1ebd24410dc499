#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>

#include "services/sources/rss_source.h"
#include "text/ascii.h"
#include "text/japan_time.h"
#include "text/utf8.h"

namespace norta::sources::detail {

namespace {

bool is_digit(char32_t c) {
  return u_isdigit(static_cast<UChar32>(c)) != 0;
}

// Whether `s` begins with four digits, `sep`, two digits, `sep`, two digits; a digit being any
// Unicode decimal digit.
bool starts_with_ymd(const std::u32string& s, char32_t sep) {
  if (s.size() < 10) return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(s[i])) return false;
  }
  return s[4] == sep && s[7] == sep;
}

std::optional<int> month_number(std::string_view token) {
  static constexpr std::array<std::string_view, 12> ABBR = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  static constexpr std::array<std::string_view, 12> FULL = {
      "january", "february", "march",     "april",   "may",      "june",
      "july",    "august",   "september", "october", "november", "december"};
  const std::string t = text::ascii_lower(token);
  for (std::size_t i = 0; i < 12; ++i) {
    if (t == ABBR[i] || t == FULL[i]) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

bool is_day_name(std::string_view token) {
  static constexpr std::array<std::string_view, 7> DAYS = {"mon", "tue", "wed", "thu",
                                                           "fri", "sat", "sun"};
  const std::string t = text::ascii_lower(token);
  for (auto d : DAYS) {
    if (t == d) return true;
  }
  return false;
}

// A whole token of ASCII digits, optionally signed, as a number.
std::optional<long> to_number(std::string_view s, bool allow_sign = false) {
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (allow_sign && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i >= s.size() || s.size() - i > 9) return std::nullopt;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

std::vector<std::string_view> split_ascii_ws(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const std::size_t b = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

bool is_leap(long y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(long y, int m) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && is_leap(y)) ? 29 : DAYS[m - 1];
}

std::string two(long v) {
  std::string out(v < 10 ? 1 : 0, '0');
  out += std::to_string(v);
  return out;
}

std::string ymd_text(long y, int m, long d) {
  std::string year = std::to_string(y);
  while (year.size() < 4) year.insert(year.begin(), '0');
  return year + "-" + two(m) + "-" + two(d);
}

bool zone_is_acceptable(std::string_view zone) {
  // Named zones and unknown words leave the time without a known offset, which is fine for a
  // calendar date; a numeric offset must be less than a day.
  if (zone.empty() || (zone[0] != '+' && zone[0] != '-' && (zone[0] < '0' || zone[0] > '9'))) {
    return true;
  }
  const auto v = to_number(zone, true);
  if (!v) return true;
  const long a = *v < 0 ? -*v : *v;
  const long seconds = (a / 100) * 3600 + (a % 100) * 60;
  return seconds < 24 * 3600;
}

}  // namespace

// The forms feeds write: "Thu, 21 May 2026 23:30:00 -0500", with the day name optional (and its
// comma sometimes glued to the day), full month names, two-digit years, "May 21" order, a time
// without seconds, and a zone glued to the time or missing. A time of day is required.
std::optional<std::string> rfc2822_date(std::string_view text) {
  std::vector<std::string_view> tokens = split_ascii_ws(text);
  if (tokens.empty()) return std::nullopt;
  if (tokens[0].back() == ',' || is_day_name(tokens[0])) {
    tokens.erase(tokens.begin());
  } else if (const auto comma = tokens[0].rfind(','); comma != std::string_view::npos) {
    tokens[0] = tokens[0].substr(comma + 1);
  }
  std::vector<std::string> t(tokens.begin(), tokens.end());
  if (t.size() == 4) {           // a zone glued to the time: 23:30:00+0900
    const std::string s = t[3];  // a copy: push_back may move the vector's strings
    std::size_t i = s.find('+');
    if (i == std::string::npos) i = s.find('-');
    if (i != std::string::npos && i > 0) {
      t.push_back(s.substr(i));
      t[3] = s.substr(0, i);
    } else {
      t.emplace_back();
    }
  }
  if (t.size() < 5) return std::nullopt;
  std::string dd = t[0], mm = t[1], yy = t[2], tm = t[3], zone = t[4];
  if (dd.empty() || mm.empty() || yy.empty() || tm.empty()) return std::nullopt;
  std::optional<int> month = month_number(mm);
  if (!month) {
    std::swap(dd, mm);
    month = month_number(mm);
    if (!month) return std::nullopt;
  }
  if (dd.back() == ',') dd.pop_back();
  if (yy.find(':') != std::string::npos && yy.find(':') > 0) std::swap(yy, tm);
  if (!yy.empty() && yy.back() == ',') yy.pop_back();
  if (yy.empty()) return std::nullopt;
  if (!tm.empty() && tm.back() == ',') tm.pop_back();

  // The time of day: h:m or h:m:s.
  std::vector<std::string_view> hms;
  {
    std::string_view rest = tm;
    while (true) {
      const auto c = rest.find(':');
      hms.push_back(rest.substr(0, c));
      if (c == std::string_view::npos) break;
      rest = rest.substr(c + 1);
    }
  }
  if (hms.size() != 2 && hms.size() != 3) return std::nullopt;
  const auto year = to_number(yy);
  const auto day = to_number(dd);
  const auto hour = to_number(hms[0]);
  const auto minute = to_number(hms[1]);
  const auto second = hms.size() == 3 ? to_number(hms[2]) : std::optional<long>(0);
  if (!year || !day || !hour || !minute || !second) return std::nullopt;
  long y = *year;
  if (y < 100) y += y > 68 ? 1900 : 2000;
  if (y < 1 || y > 9999) return std::nullopt;
  if (*day < 1 || *day > days_in_month(y, *month)) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  if (!zone_is_acceptable(zone)) return std::nullopt;
  return ymd_text(y, *month, *day);
}

namespace {

// The date as written, or "" when it does not exist or lies outside the years feeds publish.
std::string within_range(std::string ymd, int last_year) {
  if (ymd.size() != 10) return {};
  const auto number = [&](std::size_t from, std::size_t count) {
    return std::stoi(ymd.substr(from, count));
  };
  const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (y < FEED_FIRST_YEAR || y > last_year || m < 1 || m > 12) return {};
  if (d < 1 || d > days_in_month(y, m)) return {};
  return ymd;
}

// ASCII digits for the decimal digits of any script, so "２０２６" reads as 2026.
std::string ascii_ymd(std::u32string_view s) {
  std::string out;
  for (const char32_t c : s) {
    const int value = u_charDigitValue(static_cast<UChar32>(c));
    out.push_back(value >= 0 && value <= 9 ? static_cast<char>('0' + value) : '-');
  }
  return out;
}

}  // namespace

std::string to_ymd(std::string_view text, std::chrono::system_clock::time_point today) {
  if (text.empty()) return {};
  const int last_year = static_cast<int>(text::japan_date(today).year()) + 1;
  const std::u32string s = text::to_u32(text);
  std::string written;
  if (starts_with_ymd(s, U'-')) {
    written = text::to_utf8(std::u32string_view(s).substr(0, 10));
  } else if (auto date = rfc2822_date(text)) {
    written = *date;
  } else if (starts_with_ymd(s, U'/')) {
    std::u32string out = s.substr(0, 10);
    out[4] = U'-';
    out[7] = U'-';
    written = text::to_utf8(out);
  } else {
    return {};
  }
  if (within_range(ascii_ymd(text::to_u32(written)), last_year).empty()) return {};
  return written;
}

std::string to_ymd(std::string_view text) {
  return to_ymd(text, std::chrono::system_clock::now());
}

}  // namespace norta::sources::detail
