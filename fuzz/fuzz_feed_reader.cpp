// Raw bytes as a downloaded feed: the feed reader (RSS 2.0, RDF, Atom) and the e-Gov feed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "services/sources/egov_pubcomment.h"
#include "services/sources/rss_source.h"
#include "text/utf8.h"

namespace {

// Rules both readers keep: an error and items never come together, and every item has a title and
// a summary, a date that is empty or 10 code points, and a title with no white space at its ends.
void check_common(const norta::sources::FetchResult& r) {
  FUZZ_CHECK(r.error.empty() || r.items.empty());
  for (const auto& item : r.items) {
    FUZZ_CHECK(!item.title.empty());
    FUZZ_CHECK(!item.summary.empty());
    FUZZ_CHECK(item.published_date.empty() || norta::text::cp_length(item.published_date) == 10);
    FUZZ_CHECK(norta::text::trim(item.title) == item.title);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // 30 is the item limit that the size check below relies on.
  const auto feed = norta::sources::parse_feed(bytes, "fuzz", "省庁RSS", "既定", 30);
  check_common(feed);
  FUZZ_CHECK(feed.items.size() <= 30);
  for (const auto& item : feed.items) {
    // rfind at position 0 tests for a prefix, so every URL must begin with http.
    FUZZ_CHECK(item.url.rfind("http", 0) == 0);
    FUZZ_CHECK(item.external_id.has_value());
    FUZZ_CHECK(norta::text::cp_length(item.summary) <= 161);
  }

  // The same bytes are read as the e-Gov feed, whose summaries must begin with 所管：.
  const auto egov = norta::sources::parse_egov_feed(bytes);
  check_common(egov);
  for (const auto& item : egov.items) {
    FUZZ_CHECK(!item.source.empty());
    FUZZ_CHECK(item.summary.rfind("所管：", 0) == 0);
    FUZZ_CHECK(!item.category.empty());
  }
  return 0;
}
