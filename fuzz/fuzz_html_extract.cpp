// Raw bytes as a downloaded list page: decoding by the charset rule, then the list extractor
// and the METI press-page reader.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "services/sources/html_source.h"
#include "services/sources/html_tree.h"
#include "services/sources/meti_source.h"
#include "text/utf8.h"

namespace {

// The first byte picks what the server said the page was.
constexpr const char* CONTENT_TYPES[] = {
    "",
    "text/html",
    "text/html; charset=Shift_JIS",
    "text/html; charset=EUC-JP",
    "text/html; charset=UTF-8",
    "text/html; charset=ISO-8859-1",
    "text/html; charset=x-unknown",
    "text/html; charset=ISO-2022-JP",
};

bool is_date(const std::string& d) {
  // Era years may run to any length; Western ones are four digits.
  const std::size_t dash = d.find('-');
  if (dash == std::string::npos || dash < 4 || d.size() != dash + 6) return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const bool want_dash = i == dash || i == dash + 3;
    if (want_dash ? d[i] != '-' : (d[i] < '0' || d[i] > '9')) return false;
  }
  return true;
}

bool valid_utf8(const std::string& s) {
  return norta::text::to_utf8(norta::text::to_u32(s)) == s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norta;
  if (size == 0) return 0;
  const char* content_type = CONTENT_TYPES[data[0] % std::size(CONTENT_TYPES)];
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string page = sources::decode_body(body, content_type);
  FUZZ_CHECK(valid_utf8(page));

  const int limit = 1 + data[0] % 7;
  const auto entries = sources::extract_candidates(
      page, "https://www.example.go.jp", sources::default_item_tags(), {}, {"/en/"}, limit);
  FUZZ_CHECK(entries.size() <= static_cast<std::size_t>(limit));
  std::set<std::string> urls;
  for (const auto& e : entries) {
    FUZZ_CHECK(!e.title.empty());
    FUZZ_CHECK(!e.url.empty());
    FUZZ_CHECK(urls.insert(e.url).second);
    FUZZ_CHECK(is_date(e.published_date));
    const std::size_t chars = text::cp_length(e.raw_text);
    FUZZ_CHECK(chars >= 6 && chars <= 300);
    FUZZ_CHECK(valid_utf8(e.title) && valid_utf8(e.url));
  }

  std::vector<sources::SourceItem> press;
  try {
    press = sources::meti::parse_press_html(page, limit);
  } catch (const sources::detail::PageRefused&) {
    // Refused before parsing (too large or nested too deep): the adapter reports it as an error.
    return 0;
  }
  FUZZ_CHECK(press.size() <= static_cast<std::size_t>(limit));
  for (const auto& item : press) {
    FUZZ_CHECK(text::cp_length(item.title) >= 6);
    FUZZ_CHECK(item.url.find('#') == std::string::npos);
    FUZZ_CHECK(item.external_id.has_value());
  }
  return 0;
}
