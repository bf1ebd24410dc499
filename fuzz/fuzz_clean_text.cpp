// The summary rules on arbitrary text: references, markup, white space and the cuts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "services/summary_builder.h"
#include "text/html_entities.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fuzzer's bytes, viewed without copying; they may be empty or invalid UTF-8.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace norta;

  (void)text::decode_html_entities(text);

  const std::string cleaned = services::clean_text(text);
  // The cleaned text has no white space at either end and never two spaces in a row.
  FUZZ_CHECK(text::trim(cleaned) == cleaned);
  FUZZ_CHECK(cleaned.find("  ") == std::string::npos);

  const std::string summary = services::from_description(text);
  // A summary is either empty or at least 12 code points, and at most one code point over
  // MAX_LEN_FROM_DESC.
  FUZZ_CHECK(summary.empty() || text::cp_length(summary) >= 12);
  FUZZ_CHECK(text::cp_length(summary) <= services::MAX_LEN_FROM_DESC + 1);

  // The cut length, from 0 to 49, is derived from the input's size: an input of 123 bytes is cut
  // to 23.
  const std::size_t max_len = size % 50;
  const std::string cut = services::truncate(text, max_len);
  FUZZ_CHECK(text::cp_length(cut) <= max_len + 1);

  const std::string sentence = services::from_title(text, "助言です。");
  FUZZ_CHECK(text::cp_length(sentence) <= services::MAX_LEN_FROM_TITLE + 1);
  return 0;
}
