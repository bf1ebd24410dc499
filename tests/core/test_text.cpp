#include <gtest/gtest.h>

#include "text/time.h"
#include "text/utf8.h"

namespace norta::text {
namespace {

TEST(Utf8, LengthsCountCodePoints) {
  EXPECT_EQ(cp_length(""), 0u);
  EXPECT_EQ(cp_length("abc"), 3u);
  EXPECT_EQ(cp_length("𠮷野家"), 3u);  // 𠮷 is one code point, two UTF-16 units
  EXPECT_EQ(cp_length("\xff"
                      "a"),
            2u);  // an ill-formed byte counts as one U+FFFD
  EXPECT_EQ(cp_substr("𠮷野家です", 1, 2), "野家");
  EXPECT_EQ(cp_substr("abc", 2, 10), "c");
  EXPECT_EQ(cp_substr("abc", 5, 1), "");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 \t会社法\n\u3000"), "会社法");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("a b"), "a b");
}

TEST(Utf8, NfkcLowerFoldsWidthAndCase) {
  EXPECT_EQ(nfkc_lower("ＦＩＴ"), "fit");
  EXPECT_EQ(nfkc_lower("ｶﾞｲﾄﾞﾗｲﾝ"), "ガイドライン");
  EXPECT_EQ(nfkc_lower("Straße"), "straße");
  EXPECT_EQ(nfkc_lower("İ"), "i\u0307");  // full lower-casing, not the one-to-one mapping
}

TEST(Time, IsoTimestampDropsAZeroFraction) {
  using namespace std::chrono;
  const auto base = floor<seconds>(system_clock::now());
  const std::string whole = local_iso_timestamp(base);
  ASSERT_EQ(whole.size(), 19u);
  EXPECT_EQ(whole[10], 'T');
  const std::string frac = local_iso_timestamp(base + milliseconds(250));
  EXPECT_EQ(frac, whole + ".250000");
}

}  // namespace
}  // namespace norta::text
