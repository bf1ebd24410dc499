/*
 * Checks that the strict UTF-8 and CP932 decoders give back the decoded text for valid input and
 * an empty string for empty input. For any ill-formed, unmapped or truncated bytes they give
 * std::nullopt, never a partly decoded or substituted string.
 */
#include <gtest/gtest.h>

#include "text/strict_decode.h"

using norta::text::decode_cp932_strict;
using norta::text::decode_utf8_strict;

TEST(StrictDecode, Utf8AcceptsWellFormedTextAndASpelledOutReplacementCharacter) {
  EXPECT_EQ(decode_utf8_strict("免責事項 \xF0\xA0\xAE\xB7"), "免責事項 \xF0\xA0\xAE\xB7");
  // The literal is split after the escape because a hex escape takes every following hex digit,
  // and "b" is one, so it would otherwise join the escape.
  EXPECT_EQ(decode_utf8_strict("a\xEF\xBF\xBD"
                               "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(decode_utf8_strict(""), "");
}

TEST(StrictDecode, Utf8RefusesIllFormedSequences) {
  for (const char* bad : {"\x82\xA0", "abc\xE3\x81", "\xED\xA0\x80", "\xC0\xAF", "\xF5\x80\x80\x80",
                          "\xEF\xBF\xBD\xFF"}) {
    // Streaming the input into the failure message shows which case of the loop failed.
    EXPECT_EQ(decode_utf8_strict(bad), std::nullopt) << bad;
  }
}

TEST(StrictDecode, Cp932DecodesJapaneseAndTheWindowsExtensions) {
  // あ, ASCII backslash and tilde stay themselves, ① (NEC row 13), 髙 (IBM extension)
  EXPECT_EQ(decode_cp932_strict("\x82\xA0\x5C\x7E\x87\x40\xFB\xFC"), "あ\\~①髙");
  EXPECT_EQ(decode_cp932_strict("\x8F\xF0\x8E\x96"), "条事");
  EXPECT_EQ(decode_cp932_strict(""), "");
}

TEST(StrictDecode, Cp932RefusesUnmappedAndTruncatedBytes) {
  // Each case is a whole input. A single bad or unfinished sequence, even after valid ASCII,
  // refuses all of it.
  for (const char* bad : {"\x80", "\xA0", "\xFD", "abc\x82", "\x82\x20"}) {
    EXPECT_EQ(decode_cp932_strict(bad), std::nullopt) << bad;
  }
}
