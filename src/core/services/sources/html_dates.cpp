#include <cstdio>
#include <string>

#include "services/sources/html_source.h"
#include "services/sources/unicode_regex.h"
#include "text/utf8.h"

namespace norta::sources {

namespace {

using detail::UnicodeRegex;

// The date forms in the order they are tried. An era's first year is written 元年 as often as
// 1年. The era forms come first, so an
// era date anywhere in a text wins over a Western date written earlier in it.
const UnicodeRegex& reiwa_pattern() {
  static const UnicodeRegex re(u"令和\\s*(\\d+|元)\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日");
  return re;
}
const UnicodeRegex& heisei_pattern() {
  static const UnicodeRegex re(u"平成\\s*(\\d+|元)\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日");
  return re;
}
const UnicodeRegex& kanji_pattern() {
  static const UnicodeRegex re(u"(\\d{4})\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日");
  return re;
}
const UnicodeRegex& numeric_pattern() {
  static const UnicodeRegex re(u"(\\d{4})[/\\-.](\\d{1,2})[/\\-.](\\d{1,2})");
  return re;
}

// Adds a small offset to a decimal numeral of any length: an era year is written with as many
// digits as the page likes, and no fixed-width integer holds them all.
std::string add_decimal(std::string digits, unsigned offset) {
  std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  int carry = static_cast<int>(offset);
  for (std::size_t i = digits.size(); i-- > 0 && carry > 0;) {
    const int sum = (digits[i] - '0') + carry % 10;
    carry /= 10;
    digits[i] = static_cast<char>('0' + sum % 10);
    carry += sum / 10;
  }
  if (carry > 0) digits.insert(0, std::to_string(carry));
  return digits;
}

std::string two_digits(const std::string& digits) {
  return digits.size() < 2 ? std::string(2 - digits.size(), '0') + digits : digits;
}

std::string era_date(const UnicodeRegex& re, const icu::UnicodeString& text, unsigned offset) {
  auto m = re.matcher(text);
  if (!m->find()) return {};
  std::string written = detail::group_digits(*m, 1);
  if (written.empty()) written.assign(1, '1');  // 元年
  std::string year = add_decimal(written, offset);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return year + "-" + two_digits(detail::group_digits(*m, 2)) + "-" +
         two_digits(detail::group_digits(*m, 3));
}

// Only the first match of a Western form counts; when it is out of range the next form is
// tried, not the next match.
std::string western_date(const UnicodeRegex& re, const icu::UnicodeString& text) {
  auto m = re.matcher(text);
  if (!m->find()) return {};
  const std::string year = detail::group_digits(*m, 1);
  const std::string month = detail::group_digits(*m, 2);
  const std::string day = detail::group_digits(*m, 3);
  const int y = std::stoi(year), mo = std::stoi(month), d = std::stoi(day);
  if (y <= 1900 || y >= 2100 || mo < 1 || mo > 12 || d < 1 || d > 31) return {};
  return year + "-" + two_digits(month) + "-" + two_digits(day);
}

}  // namespace

std::string normalize_date(std::string_view text) {
  if (text.empty() || !detail::has_decimal_digit(text)) return {};
  // Each form needs a literal character of its own; a text without it skips the pattern.
  const bool has_year_mark = text.find("年") != std::string_view::npos;
  const icu::UnicodeString u = detail::to_icu(text);
  if (has_year_mark && text.find("令和") != std::string_view::npos) {
    if (std::string d = era_date(reiwa_pattern(), u, 2018); !d.empty()) return d;
  }
  if (has_year_mark && text.find("平成") != std::string_view::npos) {
    if (std::string d = era_date(heisei_pattern(), u, 1988); !d.empty()) return d;
  }
  if (has_year_mark) {
    if (std::string d = western_date(kanji_pattern(), u); !d.empty()) return d;
  }
  if (text.find_first_of("/-.") == std::string_view::npos) return {};
  return western_date(numeric_pattern(), u);
}

std::string strip_meta(std::string_view text) {
  static const UnicodeRegex leading_marks(u"^[\\s（()【\\[]+");
  static const UnicodeRegex space_runs(u"\\s{2,}");
  icu::UnicodeString u = detail::to_icu(text);
  for (const UnicodeRegex* re :
       {&reiwa_pattern(), &heisei_pattern(), &kanji_pattern(), &numeric_pattern()}) {
    u = re->remove_all(u);
  }
  u = leading_marks.remove_all(u);
  auto m = space_runs.matcher(u);
  UErrorCode status = U_ZERO_ERROR;
  u = m->replaceAll(icu::UnicodeString(u" "), status);
  return text::trim(detail::to_utf8(u));
}

}  // namespace norta::sources
