// A call's description as the e-Gov feed carries it: to plain text, its fields, the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "services/deadline.h"
#include "services/sources/egov_pubcomment.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view description(reinterpret_cast<const char*>(data), size);
  using namespace norta::sources::detail;
  const std::string plain = egov_plain_description(description);
  const PubcommentFields f = egov_fields(plain);
  FUZZ_CHECK(f.published.empty() || norta::text::cp_length(f.published) == 10);
  FUZZ_CHECK(f.deadline.find('\n') == std::string::npos);
  FUZZ_CHECK(f.category.find('\n') == std::string::npos);
  const std::string body = extract_org(f.contact);
  FUZZ_CHECK(!body.empty());
  // The body is never more than a line of the block, or a name from the tables.
  FUZZ_CHECK(norta::text::cp_length(body) <=
             std::max<std::size_t>(norta::text::cp_length(f.contact), 15));
  // The raw bytes as a contact block too: the rules must hold for any text.
  FUZZ_CHECK(!extract_org(description).empty());
  if (const auto id = egov_external_id(description)) FUZZ_CHECK(!id->empty());
  // A deadline read from the line is always one the countdown can read back.
  if (const auto deadline = norta::services::parse_deadline(f.deadline)) {
    FUZZ_CHECK(norta::text::parse_japan_iso(*deadline).has_value());
  }
  return 0;
}
