#include "services/deadline.h"

#include <fmt/format.h>
#include <algorithm>
#include <memory>

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include "services/sources/unicode_regex.h"

namespace norta::services {

namespace {

using namespace std::chrono;

// A date, Western (year, month and day with any of the usual separators) or of the two recent
// eras (元年 being year 1), then an optional weekday in brackets and an optional time: "17:00",
// "17時", "17時30分", each with 午前 or 午後 before it or not. \d is any decimal digit, full width
// included.
constexpr const char* DEADLINE_PATTERN =
    "(?:(令和|平成)\\s*(\\d{1,3}|元)\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日"
    "|(\\d{4})\\s*[/／\\-－.．年]\\s*(\\d{1,2})\\s*[/／\\-－.．月]\\s*(\\d{1,2})\\s*日?)"
    "\\s*(?:[（(][^）)\\n]{1,4}[）)])?\\s*T?"
    "(?:(午前|午後)?\\s*(\\d{1,2})\\s*(?:[:：]\\s*(\\d{1,2})|時(?:\\s*(\\d{1,2})\\s*分)?))?";

// Stored deadlines keep four-digit years, so their text order stays their time order.
constexpr int FIRST_DEADLINE_YEAR = 1989;  // the first era the program reads
constexpr int LAST_DEADLINE_YEAR = 9999;

const icu::RegexPattern& deadline_pattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(DEADLINE_PATTERN), 0, pe, status));
    if (U_FAILURE(status)) throw std::runtime_error("bad deadline pattern");
    return p;
  }();
  return *pattern;
}

// The value of a run of Unicode decimal digits; -1 for an empty group.
int group_value(const icu::RegexMatcher& m, int group) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = m.group(group, status);
  if (U_FAILURE(status) || text.isEmpty()) return -1;
  int value = 0;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    value = value * 10 + u_charDigitValue(c);
    i += U16_LENGTH(c);
  }
  return value;
}

}  // namespace

std::optional<std::string> parse_deadline(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(deadline_pattern().matcher(text, status));
  if (U_FAILURE(status)) return std::nullopt;
  m->setTimeLimit(sources::detail::REGEX_TIME_LIMIT, status);
  if (!m->find(status) || U_FAILURE(status)) return std::nullopt;

  int y = 0, mo = 0, d = 0;
  if (m->start(1, status) >= 0) {
    const icu::UnicodeString era = m->group(1, status);
    const int era_year = m->group(2, status) == icu::UnicodeString(u"元") ? 1 : group_value(*m, 2);
    if (era_year < 1) return std::nullopt;
    y = (era == icu::UnicodeString(u"令和") ? 2018 : 1988) + era_year;
    mo = group_value(*m, 3);
    d = group_value(*m, 4);
  } else {
    y = group_value(*m, 5);
    mo = group_value(*m, 6);
    d = group_value(*m, 7);
  }
  int h = group_value(*m, 9);
  int mi = 0;
  if (h < 0) {
    // A day without a time closes at its end.
    h = 23;
    mi = 59;
  } else {
    mi = std::max({0, group_value(*m, 10), group_value(*m, 11)});
    if (m->start(8, status) >= 0) {
      // 午前12時 is noon and 午後12時 midnight, as the old statute on the clock reads them.
      if (h > 12) return std::nullopt;
      if (m->group(8, status) == icu::UnicodeString(u"午後")) h += 12;
    }
  }
  if (U_FAILURE(status)) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || mi > 59 || h > 24 || (h == 24 && mi != 0)) {
    return std::nullopt;
  }
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)),
                           day(static_cast<unsigned>(d))};
  if (!ymd.ok()) return std::nullopt;
  const sys_days day_start = sys_days(ymd) + days(h == 24 ? 1 : 0);
  const year_month_day shown(day_start);
  if (int(shown.year()) < FIRST_DEADLINE_YEAR || int(shown.year()) > LAST_DEADLINE_YEAR) {
    return std::nullopt;
  }
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:00", int(shown.year()),
                     unsigned(shown.month()), unsigned(shown.day()), h == 24 ? 0 : h, mi);
}

Countdown deadline_countdown(std::string_view deadline, text::TimePoint now) {
  const auto at = text::parse_japan_iso(deadline);
  if (!at) return {};
  const auto now_s = floor<seconds>(now);
  if (now_s >= *at) return Countdown{"締切済み", DeadlineTone::closed, 0};
  // The last second before the deadline names its day, so 00:00 closes the day before.
  const year_month_day last_day = text::japan_date(*at - seconds(1));
  const year_month_day today = text::japan_date(now_s);
  const int left = static_cast<int>((sys_days(last_day) - sys_days(today)).count());
  if (left <= 0) return Countdown{"本日締切", DeadlineTone::urgent, 0};
  const DeadlineTone tone = left <= DEADLINE_URGENT_DAYS ? DeadlineTone::urgent
                            : left <= DEADLINE_SOON_DAYS ? DeadlineTone::soon
                                                         : DeadlineTone::open;
  return Countdown{fmt::format("あと {} 日", left), tone, left};
}

std::string deadline_line(std::string_view deadline, text::TimePoint now) {
  const auto at = text::parse_japan_iso(deadline);
  if (!at) return {};
  // The deadline is Japan time, so its instant falls on the written day.
  const year_month_day day = text::japan_date(*at);
  return fmt::format("{}（{}）{} 締切 — {}", deadline.substr(0, 10), text::japanese_weekday(day),
                     deadline.substr(11, 5), deadline_countdown(deadline, now).text);
}

std::string deadline_change_line(std::string_view previous) {
  const auto at = text::parse_japan_iso(previous);
  if (!at) return {};
  return fmt::format("締切が変更されました（旧：{}（{}）{}）", previous.substr(0, 10),
                     text::japanese_weekday(text::japan_date(*at)), previous.substr(11, 5));
}

std::string deadline_field(std::string_view deadline) {
  if (!text::parse_japan_iso(deadline)) return {};
  return fmt::format("{} {}", deadline.substr(0, 10), deadline.substr(11, 5));
}

}  // namespace norta::services
