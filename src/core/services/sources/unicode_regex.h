#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/unistr.h>

// ICU regular expressions, whose \d, \s and \w are Unicode classes (full-width digits and the
// ideographic space included), over UTF-8 text.
namespace norta::sources::detail {

// The work a single search may do, in ICU's match-engine steps (each some milliseconds). The
// patterns run on text from outside; a search that needs longer finds nothing.
inline constexpr int32_t REGEX_TIME_LIMIT = 1000;

// A compiled pattern. It is immutable and may be shared between threads; each search makes its
// own matcher.
class UnicodeRegex final {
 public:
  // Throws std::logic_error when the pattern does not compile (a programming error).
  explicit UnicodeRegex(const char16_t* pattern);

  // A matcher over `text`, which must outlive it, bounded by REGEX_TIME_LIMIT.
  std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text) const;

  // `text` with every match deleted.
  icu::UnicodeString remove_all(const icu::UnicodeString& text) const;

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

icu::UnicodeString to_icu(std::string_view utf8);
std::string to_utf8(const icu::UnicodeString& text);

// The decimal digits of `digits`, whatever their script, as ASCII digits ("２０" gives "20").
std::string ascii_digits(const icu::UnicodeString& digits);

// Group `group` of the last match, as ASCII digits.
std::string group_digits(icu::RegexMatcher& m, int group);

// Whether the text holds any decimal digit of any script; a cheap test before date patterns.
bool has_decimal_digit(std::string_view utf8);

}  // namespace norta::sources::detail
