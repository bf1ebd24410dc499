#include <gtest/gtest.h>

#include "services/summary_builder.h"
#include "text/html_entities.h"
#include "text/utf8.h"

namespace norta::services {
namespace {

using text::cp_length;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(HtmlEntities, DecodesAsTheHtmlStandardDoes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a &amp; b &lt;c&gt; &quot;d&quot; &apos;", "a & b <c> \"d\" '"},
      {"&amp;lt;", "&lt;"},                         // decoded once only
      {"&copy2026 &AMP &ampx", "©2026 & &x"},       // legacy names need no ";"
      {"&notit; &notin;", "¬it; ∉"},                // longest known name wins
      {"&NotEqualTilde; &fjlig;", "≂̸ fj"},          // two code points
      {"&CounterClockwiseContourIntegral;", "∳"},   // the longest name
      {"&foo; &ampersand &;", "&foo; &ersand &;"},  // unknown names stay
      {"&#12354;&#x3042;&#X3042;", "あああ"},
      {"&#65B &#x41G", "AB AG"},           // ";" may be missing
      {"&#; &#x; &#xZ", "&#; &#x; &#xZ"},  // no digits, no reference
      {"&#128;&#x9F;&#x81;", "€Ÿ\u0081"},  // windows-1252 for C1, gaps kept
      {"&#0;&#xD800;&#1114112;&#99999999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&#x10FFFF;", "\U0010FFFF"},
      {"AT&T, R&D", "AT&T, R&D"},
      {"末尾の&", "末尾の&"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::decode_html_entities(c.in), c.out) << c.in;
}

TEST(SummaryBuilder, CleanTextRemovesMarkupAndCollapsesWhitespace) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"&lt;p&gt;改正案の&amp;概要&lt;/p&gt;",
       "改正案の&概要"},  // escaped markup is unescaped, then removed
      {"一行目<br>二行目<BR/>三行目<bR \t />四", "一行目 二行目 三行目 四"},
      {"<p class=\"x\">本文</p>\n\n<a href='/x'>リンク</a>", "本文 リンク"},
      {"\u3000全角\u3000\u3000スペース\r\n\t末尾 ", "全角 スペース 末尾"},
      {"a < b and c > d", "a d"},  // "< b and c >" is a tag by the pattern
      {"x <> y", "x <> y"},        // an empty pair is not
      {"開き<だけ", "開き<だけ"},
      {"&nbsp;前後&nbsp;", "前後"},  // U+00A0 is white space
  };
  for (const Case& c : cases) EXPECT_EQ(clean_text(c.in), c.out) << c.in;
}

TEST(SummaryBuilder, TruncateCountsCodePointsAndDropsTrailingMarks) {
  EXPECT_EQ(truncate("  短い  ", 10), "短い");
  EXPECT_EQ(truncate("", 5), "");
  EXPECT_EQ(truncate("𠮷𠮷𠮷", 3), "𠮷𠮷𠮷");  // three code points fit although 12 bytes
  EXPECT_EQ(truncate("𠮷𠮷𠮷𠮷", 3), "𠮷𠮷𠮷…");
  EXPECT_EQ(truncate("あいう、。・．\u3000 えお", 9), "あいう…");  // the whole run of marks goes
  EXPECT_EQ(truncate("あいうえお", 3), "あいう…");
  EXPECT_EQ(truncate("。。。。", 2), "…");
}

TEST(SummaryBuilder, FromDescriptionNeedsTwelveCharacters) {
  EXPECT_EQ(from_description("<p>１２３４５６７８９０１</p>"), "");  // 11 after cleaning
  EXPECT_EQ(from_description("<p>１２３４５６７８９０１２</p>"), "１２３４５６７８９０１２");
  const std::string long_desc = repeat("あ", 200);
  EXPECT_EQ(from_description(long_desc), repeat("あ", 160) + "…");
  // The 160th character is "、": dropped before the ellipsis, 159 + 1 remain.
  const std::string comma_at_160 = repeat("あ", 159) + "、" + repeat("い", 40);
  const std::string cut = from_description(comma_at_160);
  EXPECT_EQ(cut, repeat("あ", 159) + "…");
  EXPECT_EQ(cp_length(cut), 160u);
}

TEST(SummaryBuilder, FromTitleBuildsTheLeadSentence) {
  const std::string advice = "金融庁の公表情報です。確認してください。";
  EXPECT_EQ(from_title(" 事務ガイドラインの改正 ", advice),
            "「事務ガイドラインの改正」に関する公表情報です。" + advice);
  EXPECT_EQ(from_title("監督指針の改正について", advice),
            "監督指針の改正についての公表情報です。" + advice);
  EXPECT_EQ(from_title("監督指針に関して", advice), "監督指針に関しての公表情報です。" + advice);
  EXPECT_EQ(from_title("監督指針に関する", advice), "監督指針に関するの公表情報です。" + advice);

  // The 140th character of the sentence on a 111-character title is the first "・" of the
  // advice: the cut drops it before the ellipsis.
  const std::string long_advice =
      "金融庁の公表情報です。改正内容・施行時期・事業者への影響を原典で確認してください。";
  const std::string sentence = from_title(repeat("長", 111), long_advice);
  EXPECT_EQ(sentence,
            "「" + repeat("長", 111) + "」に関する公表情報です。金融庁の公表情報です。改正内容…");
  EXPECT_EQ(cp_length(sentence), 140u);
  EXPECT_EQ(cp_length(from_title(repeat("長", 100), long_advice)), 141u);
}

TEST(SummaryBuilder, ForHtmlSourcePrefersTheDescription) {
  EXPECT_EQ(for_html_source("題名", "金融庁", "<p>これは十二文字以上ある説明文です</p>"),
            "これは十二文字以上ある説明文です");
  // No usable description and no advice: the publisher's default advice.
  EXPECT_EQ(for_html_source("題名", "金融庁", "短い"),
            "「題名」に関する公表情報です。金融庁の公表情報です。改正内容・施行時期・事業者への影響"
            "を原典で確認してください。");
  // An agency's own advice, and an empty description, never give an empty summary.
  const std::string advice =
      "個人情報保護委員会の公表情報です。個人情報保護法・ガイドライン・漏えい対応等への影響を確認し"
      "てください。";
  EXPECT_EQ(for_html_source("第300回個人情報保護委員会", "個人情報保護委員会", "", advice),
            "「第300回個人情報保護委員会」に関する公表情報です。" + advice);
}

TEST(SummaryBuilder, ForPubcommentJoinsTheKnownPieces) {
  EXPECT_EQ(for_pubcomment("金融庁", " 2026年6月1日23時59分 ", "金融 ", "題名"),
            "所管：金融庁\u3000締切：2026年6月1日23時59分\u3000分野：金融");
  EXPECT_EQ(for_pubcomment("金融庁", "", "", "題名"), "所管：金融庁");
  EXPECT_EQ(for_pubcomment("金融庁", "", "産業", "題名"), "所管：金融庁\u3000分野：産業");
}

}  // namespace
}  // namespace norta::services
