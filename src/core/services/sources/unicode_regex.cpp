/*
 * Wraps ICU regular expressions for UTF-8 text. A pattern is compiled once in the constructor, and
 * each search gets a fresh matcher with the time limit set. Helpers convert between UTF-8 and ICU
 * strings and turn matched digits of any script into ASCII. A compile failure throws
 * std::logic_error; a matcher or replacement failure throws std::runtime_error.
 */
#include "services/sources/unicode_regex.h"

#include <stdexcept>

#include <unicode/uchar.h>

#include "text/utf8.h"

namespace norta::sources::detail {

UnicodeRegex::UnicodeRegex(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error{};
  // Flags 0 compile the pattern with ICU's default, case-sensitive matching.
  pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parse_error, status));
  if (U_FAILURE(status) || !pattern_) {
    throw std::logic_error(std::string("bad regular expression: ") + u_errorName(status));
  }
}

std::unique_ptr<icu::RegexMatcher> UnicodeRegex::matcher(const icu::UnicodeString& text) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
  if (U_FAILURE(status) || !m) throw std::runtime_error("cannot create a regex matcher");
  // The time limit belongs to the matcher, not the pattern, so it is set on every matcher made
  // here.
  m->setTimeLimit(REGEX_TIME_LIMIT, status);
  return m;
}

icu::UnicodeString UnicodeRegex::remove_all(const icu::UnicodeString& text) const {
  auto m = matcher(text);
  UErrorCode status = U_ZERO_ERROR;
  // Replacing each match with an empty string deletes it; a search that runs past the time limit
  // fails and throws here.
  icu::UnicodeString out = m->replaceAll(icu::UnicodeString(), status);
  if (U_FAILURE(status)) throw std::runtime_error("regex replacement failed");
  return out;
}

icu::UnicodeString to_icu(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string ascii_digits(const icu::UnicodeString& digits) {
  std::string out;
  // moveIndex32 steps one code point at a time, so a surrogate pair is read as one character;
  // non-digits are skipped, so "２０年" gives "20".
  for (int32_t i = 0; i < digits.length(); i = digits.moveIndex32(i, 1)) {
    const int32_t value = u_charDigitValue(digits.char32At(i));
    if (value >= 0 && value <= 9) out.push_back(static_cast<char>('0' + value));
  }
  return out;
}

std::string group_digits(icu::RegexMatcher& m, int group) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString g = m.group(group, status);
  // A group that does not exist, or no current match, gives an empty string instead of throwing.
  if (U_FAILURE(status)) return {};
  return ascii_digits(g);
}

bool has_decimal_digit(std::string_view utf8) {
  // The byte loop finds ASCII digits without decoding. Only text holding non-ASCII bytes is
  // decoded and checked for digits of other scripts, such as full-width ０ to ９.
  bool ascii_only = true;
  for (unsigned char c : utf8) {
    if (c >= '0' && c <= '9') return true;
    if (c >= 0x80) ascii_only = false;
  }
  if (ascii_only) return false;
  for (char32_t cp : text::to_u32(utf8)) {
    if (cp >= 0x80 && u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER) return true;
  }
  return false;
}

}  // namespace norta::sources::detail
