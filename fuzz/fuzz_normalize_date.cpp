// Any text as an entry's text: the date reader, the title fall-back and link resolution.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "services/sources/html_source.h"
#include "text/utf8.h"

namespace {

// Reads only digits, which the check above has already confirmed, and at most four of them, so the
// result cannot overflow.
int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norta;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string date = sources::normalize_date(text);
  if (!date.empty()) {
    const std::size_t dash = date.find('-');
    // The date's shape: at least four digits, then -MM-DD exactly. For example, 2025-03-07 has its
    // dash at 4 and a size of 10.
    FUZZ_CHECK(dash != std::string::npos && dash >= 4 && date.size() == dash + 6);
    for (std::size_t i = 0; i < date.size(); ++i) {
      if (i != dash && i != dash + 3) FUZZ_CHECK(date[i] >= '0' && date[i] <= '9');
    }
    // Only era dates skip the range test.
    const bool era =
        text.find("令和") != std::string_view::npos || text.find("平成") != std::string_view::npos;
    // Without 令和 or 平成 in the input, the year must be exactly four digits.
    if (!era) {
      FUZZ_CHECK(dash == 4);
      const int year = number(date.substr(0, 4));
      const int month = number(date.substr(5, 2));
      const int day = number(date.substr(8, 2));
      // Each field must fall in its calendar range; 2025-13-01 would fail on the month.
      FUZZ_CHECK(year > 1900 && year < 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31);
    }
  }

  const std::string stripped = sources::strip_meta(text);
  FUZZ_CHECK(text::trim(stripped) == stripped);

  const std::string absolute = sources::make_absolute_url(text, "https://www.example.go.jp");
  // The input is empty exactly when the resolved URL is empty, unless the input is nothing but
  // white space.
  FUZZ_CHECK(text.empty() == absolute.empty() || text::trim(text).empty());
  return 0;
}
