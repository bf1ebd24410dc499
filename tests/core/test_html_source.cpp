/*
 * Tests the parts of the list-page reader: date normalization, title cleanup, address resolution,
 * candidate extraction, charset choice and decoding, the scan that refuses pages too deep or too
 * large before parsing, and cancellation. The extract helper fixes the origin and the default item
 * tags, so most tests pass only markup, a limit and filters. Candidates come out in document order
 * with a title, an absolute url, a normalized date and the item's raw text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/sources/html_prescan.h"
#include "services/sources/html_source.h"
#include "services/sources/html_tree.h"
#include "support/fixtures.h"
#include "text/utf8.h"

namespace norta::sources {
namespace {

// Has no trailing slash, so a fragment or query alone resolves straight after the host, as in
// "#top".
constexpr const char* ORIGIN = "https://www.example.go.jp";

// Also used for the address cases: input text and the expected output.
struct DateCase {
  const char* text;
  const char* expected;
};

// An era year is added to a fixed base, so 平成31 gives 2019 and 令和7 gives 2025; even a 21-digit era
// year is added exactly instead of being rejected. Western dates need a year from 1901 to 2099 and
// a month and day in range, while era dates are not range-checked. Full-width and Arabic-Indic
// digits count by their value.
TEST(NormalizeDate, RecognisesEraWesternAndFullWidthForms) {
  const DateCase cases[] = {
      {"", ""},
      {"お知らせ", ""},
      {"平成31年4月30日", "2019-04-30"},
      {"平成1年1月8日", "1989-01-08"},
      {"令和7年12月1日", "2025-12-01"},
      {"令和　８年　５月　２０日 公表", "2026-05-20"},  // ideographic spaces, full-width digits
      {"令和 8 年 5 月 20 日", "2026-05-20"},
      {"２０２５年１月９日", "2025-01-09"},
      {"2025/1-9", "2025-01-09"},  // the two separators may differ
      {"更新 2025.12.03 版", "2025-12-03"},
      {"٢٠٢٥/٠١/٠٩", "2025-01-09"},       // Arabic-Indic digits count by value too
      {"令和8年13月40日", "2026-13-40"},  // no range test for era dates
      {"令和100000000000000000000年1月1日", "100000000000000002018-01-01"},
      {"2026年13月1日", ""},  // out of range and nothing else to try
      // An era's first year, written 元年.
      {"令和元年5月1日", "2019-05-01"},
      {"平成元年1月8日", "1989-01-08"},
      {"令和　元　年５月１日", "2019-05-01"},
      {"令和元年13月1日", "2019-13-01"},  // still no range test for era dates
      {"2026年5月", ""},
      {"26/5/1", ""},
      {"1900/01/01", ""},
      {"1901/01/01", "1901-01-01"},
      {"2099-12-31", "2099-12-31"},
      {"2100-01-01", ""},
      {"2026/05/32", ""},
      {"2026/00/10", ""},
      // An era date wins over a Western date earlier in the text.
      {"2026/05/01 更新（令和8年5月2日公表）", "2026-05-02"},
      // Pattern 3 fails the range test, so pattern 4 is tried.
      {"2026年13月1日 2026.05.01", "2026-05-01"},
      // Only the first match of a pattern counts, not a later valid one.
      {"2026-13-01 と 2026-05-01", ""},
      {"2026年5月1日 と 2026年6月2日", "2026-05-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_date(c.text), c.expected) << c.text;
  }
}

// The leading date and the opening mark after it go, and runs of whitespace, ideographic spaces
// included, become one ASCII space; a text that is only a date leaves nothing.
TEST(StripMeta, RemovesDatesAndLeadingMarks) {
  EXPECT_EQ(strip_meta("令和8年5月20日 報告書を公表しました PDF"), "報告書を公表しました PDF");
  EXPECT_EQ(strip_meta("2026/05/01 （速報）  新しい　　制度"), "速報） 新しい 制度");
  EXPECT_EQ(strip_meta("【2026年5月1日】 a b"), "】 a b");
  EXPECT_EQ(strip_meta("2026-05-01"), "");
}

// Input is trimmed, dot segments are removed, a scheme-relative address takes the origin's scheme,
// and an address that has a scheme of its own is returned unchanged, letter case kept. "1abc:foo"
// counts as relative because a scheme has to start with a letter.
TEST(MakeAbsoluteUrl, ResolvesAgainstTheOriginByRfc3986) {
  const DateCase cases[] = {
      {"", ""},
      {"/news/1.html", "https://www.example.go.jp/news/1.html"},
      {"a/b.html", "https://www.example.go.jp/a/b.html"},
      {"  /padded.html \n", "https://www.example.go.jp/padded.html"},
      {"../../up.html", "https://www.example.go.jp/up.html"},
      {"/a/./b/../c.html", "https://www.example.go.jp/a/c.html"},
      {"#top", "https://www.example.go.jp#top"},
      {"?page=2", "https://www.example.go.jp?page=2"},
      {"//cdn.example.jp/x.png", "https://cdn.example.jp/x.png"},
      {"HTTPS://Other.example.jp/A", "HTTPS://Other.example.jp/A"},
      {"mailto:info@example.go.jp", "mailto:info@example.go.jp"},
      {"JavaScript:void(0)", "JavaScript:void(0)"},
      // A space is escaped and a line break dropped, as a browser reads the link.
      {"/news/お知らせ 1.html", "https://www.example.go.jp/news/お知らせ%201.html"},
      {"/news/\r\n2.html", "https://www.example.go.jp/news/2.html"},
      {"/a%20b.html", "https://www.example.go.jp/a%20b.html"},
      {"/100%.html", "https://www.example.go.jp/100%.html"},
      {"/search?q=[x]&r={y}", "https://www.example.go.jp/search?q=[x]&r={y}"},
      {"/a#b#c", "https://www.example.go.jp/a#b#c"},
      {"1abc:foo", "https://www.example.go.jp/1abc:foo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_absolute_url(c.text, ORIGIN), c.expected) << c.text;
  }
}

// The RFC 3986 normal examples, resolved against a base that has a path, a parameter and a query.
TEST(MakeAbsoluteUrl, FollowsTheRfcExamplesBelowADeepBase) {
  const char* base = "http://a/b/c/d;p?q";
  const DateCase cases[] = {
      {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},        {"/g", "http://a/g"},
      {"?y", "http://a/b/c/d;p?y"},     {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},   {";x", "http://a/b/c/;x"},
      {".", "http://a/b/c/"},           {"..", "http://a/b/"},
      {"../..", "http://a/"},           {"../../../g", "http://a/g"},
      {"g;x=1/../y", "http://a/b/c/y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_absolute_url(c.text, base), c.expected) << c.text;
  }
}

// Defaults to 30 items and no include or exclude patterns.
std::vector<HtmlCandidate> extract(const std::string& html, int max_items = 30,
                                   const std::vector<std::string>& includes = {},
                                   const std::vector<std::string>& excludes = {}) {
  return extract_candidates(html, ORIGIN, default_item_tags(), includes, excludes, max_items);
}

// The date is read from the item's text, not from the link, and raw_text joins the date and the
// link text with a single space.
TEST(ExtractCandidates, ReadsADatedLinkedListItem) {
  const auto got =
      extract("<ul><li>2026年5月20日 <a href='/news/1.html'>お知らせ本文</a></li></ul>");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title, "お知らせ本文");
  EXPECT_EQ(got[0].url, "https://www.example.go.jp/news/1.html");
  EXPECT_EQ(got[0].published_date, "2026-05-20");
  EXPECT_EQ(got[0].raw_text, "2026年5月20日 お知らせ本文");
}

// Tracing the four items: "PDF" is too short, so the title falls back to the item text with its
// date stripped, giving "報告書を公表しました PDF". A blank link gives "資料" from the text after it. Item
// three strips down to its own "PDF", and item four has no text left, so it is dropped.
TEST(ExtractCandidates, ShortLinkTextFallsBackToTheItemText) {
  const auto got = extract(
      "<li>令和8年5月20日 報告書を公表しました <a href='/files/r.pdf'>PDF</a></li>"
      "<li>令和8年5月21日 <a href='/files/s.pdf'> </a>資料</li>"
      "<li>令和8年5月22日 <a href='/files/t.pdf'>PDF</a></li>"
      "<li>令和8年5月23日 <a href='/files/u.pdf'></a></li>");
  ASSERT_EQ(got.size(), 3u);  // the last item has no title at all
  EXPECT_EQ(got[0].title, "報告書を公表しました PDF");
  EXPECT_EQ(got[1].title, "資料");
  EXPECT_EQ(got[2].title, "PDF");
}

// Each inner div holds an 11-character date plus 60 link characters, and the wrapper holds all
// three at about 213, so with "div" as the item tag four elements qualify and only the three
// innermost are kept. With "section" as the item tag the one element is kept alone.
TEST(ExtractCandidates, LeafFilterDropsAWrapperOfDatedItems) {
  std::string items;
  for (int i = 1; i <= 3; ++i) {
    items += "<div class='item'>2026/05/0" + std::to_string(i) + " <a href='/n/" +
             std::to_string(i) + ".html'>" + std::string(60, 'x') + "</a></div>";
  }
  const std::string html = "<div id='wrap'>" + items + "</div>";
  // The wrapper is dated, linked and within the bounds itself, so only the filter drops it.
  const auto wrapper = extract_candidates(html, ORIGIN, {"div"}, {}, {}, 30);
  ASSERT_EQ(wrapper.size(), 3u);
  EXPECT_EQ(wrapper[0].url, "https://www.example.go.jp/n/1.html");
  EXPECT_EQ(wrapper[2].published_date, "2026-05-03");
  const auto alone =
      extract_candidates("<section>" + items + "</section>", ORIGIN, {"section"}, {}, {}, 30);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_GE(text::cp_length(alone[0].raw_text), 200u);
  EXPECT_LE(text::cp_length(alone[0].raw_text), 300u);
}

// The 289 kanji plus the 11-character date make exactly 300 code points. In bytes that is well
// over 300, so counting bytes would reject the item.
TEST(ExtractCandidates, TextBoundsAreInclusiveAt300Characters) {
  const std::string date = "2026/05/01 ";  // 11 characters
  auto item = [&](std::size_t chars) {
    return "<li>" + date + "<a href='/a" + std::to_string(chars) + ".html'>" +
           std::string(chars - date.size(), 'x') + "</a></li>";
  };
  // With the single space the text content joins pieces with, these are 300 and 301 long.
  EXPECT_EQ(extract(item(300)).size(), 1u);
  EXPECT_TRUE(extract(item(301)).empty());
  // Kanji count as one character each, not as three bytes.
  std::string kanji;
  for (int i = 0; i < 289; ++i) kanji += "法";
  const std::string kanji_item = "<li>" + date + "<a href='/k.html'>" + kanji + "</a></li>";
  EXPECT_EQ(extract(kanji_item).size(), 1u);
}

// The fragment, script and mail links and the link without an href are all passed over for the
// last link, whose padded href is trimmed. The second item has only a fragment link, so it gives
// no entry at all.
TEST(ExtractCandidates, SkipsAnchorScriptAndMailLinks) {
  const auto got = extract(
      "<li>2026/05/01 <a href='#top'>ページの先頭へ</a> <a href='javascript:void(0)'>印刷する</a>"
      " <a href='mailto:a@example.go.jp'>お問い合わせ</a> <a>名前だけ</a>"
      " <a href=' /news/2.html '>本文のお知らせ</a></li>"
      "<li>2026/05/02 <a href='#top'>ページの先頭へ</a></li>");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].url, "https://www.example.go.jp/news/2.html");
  EXPECT_EQ(got[0].title, "本文のお知らせ");
}

// A link is kept only if its address contains an include pattern and no exclude pattern. Matching
// is case-sensitive, so "/EN/" passes the "/en/" exclusion, while the first item skips its "/en/"
// link and takes "/houdou/".
TEST(ExtractCandidates, AppliesIncludeAndExcludePatternsCaseSensitively) {
  const std::string html =
      "<li>2026/05/01 <a href='/en/a.html'>English page</a><a "
      "href='/houdou/a.html'>報道発表資料</a></li>"
      "<li>2026/05/02 <a href='/other/b.html'>対象外のページ</a></li>"
      "<li>2026/05/03 <a href='/EN/c.html'>English upper</a></li>";
  const auto got = extract(html, 30, {"/houdou/", "/EN/"}, {"/en/"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].url, "https://www.example.go.jp/houdou/a.html");
  EXPECT_EQ(got[1].url, "https://www.example.go.jp/EN/c.html");
}

// Duplicates are detected after resolution, so "/same.html" and its absolute form count as one
// address, and the first item in order wins.
TEST(ExtractCandidates, KeepsTheFirstOfTwoItemsWithTheSameAddress) {
  const auto got = extract(
      "<li>2026/05/01 <a href='/same.html'>最初の項目です</a></li>"
      "<li>2026/05/02 <a href='https://www.example.go.jp/same.html'>二番目の項目</a></li>"
      "<li>2026/05/03 <a href='/other.html'>別の項目です</a></li>");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].title, "最初の項目です");
  EXPECT_EQ(got[1].title, "別の項目です");
}

// The limit cuts the list in document order: 10 of the 25 items, or all 25 under a limit of 30.
TEST(ExtractCandidates, StopsAtTheLimitInDocumentOrder) {
  std::string html = "<ul>";
  for (int i = 1; i <= 25; ++i) {
    html += "<li>2026/05/" + std::to_string(i) + " <a href='/n/" + std::to_string(i) +
            ".html'>お知らせ " + std::to_string(i) + "</a></li>";
  }
  html += "</ul>";
  const auto got = extract(html, 10);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got.front().url, "https://www.example.go.jp/n/1.html");
  EXPECT_EQ(got.back().url, "https://www.example.go.jp/n/10.html");
  EXPECT_EQ(extract(html, 30).size(), 25u);
}

// Dates inside script and comments are not item text, so the first two items have no date and are
// dropped. rt and rp text is skipped while the ruby base stays. Tab and newline become one space,
// but the ideographic space inside the link text is kept.
TEST(ExtractCandidates, TextContentLeavesOutScriptsCommentsAndRuby) {
  const auto got = extract(
      "<li><script>var d = '2026/01/01';</script><a href='/s.html'>日付のない項目</a></li>"
      "<li><!-- 2026/01/02 --><a href='/c.html'>コメントだけの日付</a></li>"
      "<li>2026/05/03<style>.x{}</style>\n\t<a href='/r.html'><ruby>法務<rp>(</rp>"
      "<rt>ほうむ</rt><rp>)</rp></ruby>の　お知らせ</a></li>");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title, "法務 の　お知らせ");
  EXPECT_EQ(got[0].raw_text, "2026/05/03 法務 の　お知らせ");
}

// Tag names match case-insensitively in both directions. The rows are wrapped in a table because a
// tr start tag outside a table is ignored during tree construction.
TEST(ExtractCandidates, MatchesItemTagsWhateverTheirCase) {
  const std::string html =
      "<NEWS-ITEM>2026/05/01 <a href='/a.html'>独自タグの項目</a></NEWS-ITEM>"
      "<TR><TD>2026/05/02</TD><TD><A HREF='/b.html'>表の行の項目</A></TD></TR>";
  const auto custom = extract_candidates(html, ORIGIN, {"news-item"}, {}, {}, 30);
  ASSERT_EQ(custom.size(), 1u);
  EXPECT_EQ(custom[0].title, "独自タグの項目");
  const auto rows = extract_candidates("<table>" + html + "</table>", ORIGIN, {"TR"}, {}, {}, 30);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].url, "https://www.example.go.jp/b.html");
}

// Empty input, bytes that cannot be decoded, and a limit of 0 each give an empty list.
TEST(ExtractCandidates, UnreadableInputGivesNothing) {
  EXPECT_TRUE(extract("").empty());
  EXPECT_TRUE(extract(std::string("\0\xff\xfe<li>", 6)).empty());
  EXPECT_TRUE(extract("<li>2026/05/01 <a href='/a.html'>項目です</a></li>", 0).empty());
}

// The parameter name matches in any case, quotes are removed, and any later parameters are
// ignored.
TEST(Charset, ReadsTheContentTypeParameter) {
  EXPECT_EQ(charset_of_content_type("text/html; charset=Shift_JIS"), "Shift_JIS");
  EXPECT_EQ(charset_of_content_type("text/html;Charset=\"utf-8\" ; q=1"), "utf-8");
  EXPECT_EQ(charset_of_content_type("text/html"), "");
  EXPECT_EQ(charset_of_content_type(""), "");
}

// A declared charset is used unless it is empty, Latin-1 in any letter case, or unknown; then the
// encoding is detected from the bytes, and either of two names for that encoding is accepted.
// Empty input defaults to UTF-8.
TEST(Charset, DeclaredUnlessAbsentLatin1OrUnknown) {
  const std::string sjis = testing::fixture_bytes("notice_shift_jis.html");
  EXPECT_EQ(choose_encoding(sjis, "EUC-JP"), "EUC-JP");  // a declaration is believed
  for (const char* declared : {"", "ISO-8859-1", "iso-8859-1", "x-no-such-encoding"}) {
    const std::string chosen = choose_encoding(sjis, declared);
    EXPECT_TRUE(chosen == "SHIFT_JIS" || chosen == "WINDOWS-31J") << declared << " -> " << chosen;
  }
  EXPECT_EQ(choose_encoding("", ""), "UTF-8");
}

// Each fixture's meta element names its own charset, so only the first occurrence of each name is
// swapped before the texts are compared.
TEST(Charset, DecodesTheSamePageInEveryEncoding) {
  const std::string expected = testing::fixture_bytes("notice_utf8.html");
  struct Case {
    const char* file;
    const char* content_type;
  };
  const Case cases[] = {
      {"notice_utf8.html", "text/html"},
      {"notice_utf8.html", "text/html; charset=UTF-8"},
      {"notice_utf8.html", ""},
      {"notice_shift_jis.html", "text/html; charset=Shift_JIS"},
      {"notice_shift_jis.html", "text/html"},
      {"notice_shift_jis.html", "text/html; charset=ISO-8859-1"},
      {"notice_euc_jp.html", "text/html; charset=EUC-JP"},
      {"notice_euc_jp.html", "text/html"},
  };
  for (const auto& c : cases) {
    std::string decoded = decode_body(testing::fixture_bytes(c.file), c.content_type);
    // The meta element names each file's own encoding; everything else is the same text.
    for (const char* name : {"Shift_JIS", "EUC-JP"}) {
      const auto at = decoded.find(name);
      if (at != std::string::npos) decoded.replace(at, std::string(name).size(), "UTF-8");
    }
    EXPECT_EQ(decoded, expected) << c.file << " / " << c.content_type;
    const auto got = extract_candidates(decoded, ORIGIN);
    ASSERT_EQ(got.size(), 12u) << c.file;
    EXPECT_EQ(got[0].title, "景品表示法に基づく措置命令について（第1報）");
    EXPECT_EQ(got[0].published_date, "2026-05-20");
  }
}

// Bytes that cannot be decoded become U+FFFD instead of being dropped or mapped to a control
// character; an unfinished two-byte sequence at the end gives one U+FFFD after the character
// decoded before it.
TEST(Charset, ReplacesUndecodableBytesWithFFFD) {
  EXPECT_EQ(decode_with_charset("abc\xff"
                                "def",
                                "UTF-8"),
            "abc\uFFFD"
            "def");
  EXPECT_EQ(decode_with_charset("\x82\xa0\x87\x40", "Shift_JIS"), "あ①");  // CP932's NEC row
  const std::string bad_sjis = decode_with_charset("\x82\xa0\x82", "Shift_JIS");
  EXPECT_EQ(bad_sjis, "あ\uFFFD");
  const std::string bad_euc = decode_with_charset("\xa4\xa2\xff\xa4\xa4", "EUC-JP");
  EXPECT_EQ(bad_euc.find('\x1a'), std::string::npos);
  EXPECT_NE(bad_euc.find("\uFFFD"), std::string::npos);
  EXPECT_EQ(bad_euc.substr(0, 3), "あ");
}

}  // namespace
}  // namespace norta::sources

namespace norta::sources {
namespace {

// Returns n copies of s; an n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The scan before parsing refuses what no real list page looks like, and lets through the
// markup real pages use without closing tags.
TEST(PageRefusal, RefusesDeepNestingAndOversizeButNotUnclosedListMarkup) {
  // A refusal of null means page_refusal must return an empty string, that is, the page is parsed.
  struct Case {
    const char* name;
    std::string page;
    const char* refusal;  // null: parsed
  };
  // Table rows that are never closed, each row closing the one before it, so the depth stays flat
  // over 2000 rows.
  std::string rows;
  for (int i = 0; i < 2000; ++i) rows += "<tr><td>" + std::to_string(i) + "<td>x";
  const Case cases[] = {
      {"nested div", repeat("<div>", 450) + "x", detail::PAGE_TOO_DEEP_ERROR},
      {"nested bold", repeat("<b>", 450) + "x", detail::PAGE_TOO_DEEP_ERROR},
      {"nested li in lists", repeat("<ul><li>", 250), detail::PAGE_TOO_DEEP_ERROR},
      {"formatting reopened paragraph after paragraph",
       [] {
         std::string s;
         for (int i = 0; i < 450; ++i) s += "<p><b id=" + std::to_string(i) + ">x</p>";
         return s;
       }(),
       detail::PAGE_TOO_DEEP_ERROR},
      {"just under the bound", repeat("<div>", 190) + "x", nullptr},
      {"closed nesting many times over", repeat(repeat("<div>", 150) + repeat("</div>", 150), 5),
       nullptr},
      {"unclosed list items", "<ul>" + repeat("<li>項目 <a href=/a>x</a>", 3000) + "</ul>",
       nullptr},
      {"unclosed paragraphs", repeat("<p>段落", 3000), nullptr},
      {"unclosed table cells", "<table>" + rows + "</table>", nullptr},
      {"self-closing svg paths", "<svg>" + repeat("<path d='M0'/>", 3000) + "</svg>", nullptr},
      {"markup in script and comments",
       "<script>" + repeat("<div>", 1000) + "</script><!--" + repeat("<div>", 1000) + "-->",
       nullptr},
      {"over two MiB", std::string(detail::MAX_PARSE_BYTES + 1, 'x'), detail::PAGE_TOO_LARGE_ERROR},
  };
  // Worked bounds: 190 divs pass and 450 are refused, and 250 "<ul><li>" pairs nest 500 deep.
  // Closed nesting never goes above 150, and unclosed li, p and td close their predecessors.
  // Markup inside script and comments is not counted at all.
  for (const Case& c : cases) {
    EXPECT_EQ(detail::page_refusal(c.page), c.refusal ? c.refusal : "") << c.name;
  }
  // A refused page gives no entries, like any unreadable page.
  EXPECT_TRUE(
      extract(repeat("<div>", 450) + "<li>2026/05/01 <a href=/a>見出しです</a></li>").empty());
}

// 180 divs plus the list stay under the bound that 190 divs also pass.
TEST(ExtractCandidates, ReadsAnItemBelowDeepButAllowedNesting) {
  const auto got = extract(repeat("<div>", 180) +
                           "<ul><li>2026年5月20日 <a href=/news/1.html>お知らせ本文</a></li></ul>");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title, "お知らせ本文");
  EXPECT_EQ(got[0].url, std::string(ORIGIN) + "/news/1.html");
  EXPECT_EQ(got[0].published_date, "2026-05-20");
}

// A set flag throws WalkCancelled. A clear flag lets the walk finish, and since all 5000 items
// share /a, the duplicate rule leaves one entry.
TEST(ExtractCandidates, ASetCancelFlagEndsTheWalk) {
  const std::string page =
      "<ul>" + repeat("<li>2026/05/01 <a href=/a>見出しです</a></li>", 5000) + "</ul>";
  std::atomic<bool> cancel{true};
  EXPECT_THROW(extract_candidates(page, ORIGIN, default_item_tags(), {}, {}, 30, &cancel),
               detail::WalkCancelled);
  cancel = false;
  EXPECT_EQ(extract_candidates(page, ORIGIN, default_item_tags(), {}, {}, 30, &cancel).size(), 1u);
}

}  // namespace
}  // namespace norta::sources

namespace norta::sources {
namespace {

// Builds count entries whose day cycles through 1 to 28; i = 249 gives day 1 + 249 % 28 = 26, the
// address /n/249.html and the title お知らせ249.
std::string entries(int count, const std::string& before_date, const std::string& between,
                    const std::string& after_link) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += before_date + "2026/05/" + std::to_string(1 + i % 28) + between + "<a href=/n/" +
           std::to_string(i) + ".html>お知らせ" + std::to_string(i) + "</a>" + after_link;
  }
  return out;
}

// Pages that leave elements open in every entry are read to their last entry, as a browser
// shows them: identical formatting elements are reopened only a few at a time, so the nesting
// stays shallow however long the list grows.
TEST(ExtractCandidates, ReadsEveryEntryOfListsThatLeaveElementsOpen) {
  struct Case {
    const char* name;
    std::string page;
  };
  const Case cases[] = {
      {"font", "<ul>" + entries(250, "<li><font color=red>NEW ", " ", "</li>") + "</ul>"},
      {"bold", "<ul>" + entries(250, "<li><b>新着 ", " ", "</li>") + "</ul>"},
      {"italic", "<ul>" + entries(250, "<li><i>", " ", "</li>") + "</ul>"},
      {"paragraph", "<ul>" + entries(250, "<li><p>", " ", "</li>") + "</ul>"},
      {"paragraph and font",
       entries(250, "<div><p><font color=red>NEW</font><p><font size=2>", " ", "</div>")},
      {"font without list item ends",
       "<ul>" + entries(250, "<li><font color=red>NEW ", " ", "") + "</ul>"},
      {"table cells", "<table>" + entries(250, "<tr><td>", "<td>", "") + "</table>"},
      {"definition data", "<dl>" + entries(250, "<dt>項目<dd>", " ", "") + "</dl>"},
      {"span", "<ul>" + entries(250, "<li><span class=new>", " ", "</li>") + "</ul>"},
  };
  // Each page has to pass the refusal scan and then give all 250 entries, the last one with day
  // 26.
  for (const Case& c : cases) {
    EXPECT_EQ(detail::page_refusal(c.page), "") << c.name;
    const auto got = extract(c.page, 1000);
    ASSERT_EQ(got.size(), 250u) << c.name;
    EXPECT_EQ(got.front().title, "お知らせ0") << c.name;
    EXPECT_EQ(got.front().published_date, "2026-05-01") << c.name;
    EXPECT_EQ(got.back().title, "お知らせ249") << c.name;
    EXPECT_EQ(got.back().url, std::string(ORIGIN) + "/n/249.html") << c.name;
    EXPECT_EQ(got.back().published_date, "2026-05-26") << c.name;
  }
}

// A formatting end tag that meets a block opened inside its element leaves the block open; so
// does an end tag that is not the block's. Repeated, that nests as deep as the page is long,
// and the page is refused for it before the parser sees it. Misnestings a browser keeps
// shallow are read.
TEST(PageRefusal, BoundsMisnestedFormattingAroundBlocks) {
  struct Case {
    const char* name;
    std::string page;
    const char* refusal;  // null: read
  };
  const Case cases[] = {
      {"bold around a block", repeat("<b><div>x</b>", 5000), detail::PAGE_TOO_DEEP_ERROR},
      {"link around a block", repeat("<a href=/a><div>x</a>", 5000), detail::PAGE_TOO_DEEP_ERROR},
      {"span around a block", repeat("<span><div>x</span>", 5000), detail::PAGE_TOO_DEEP_ERROR},
      {"link in a link around a block", repeat("<a href=/a><div><a href=/b>x", 5000),
       detail::PAGE_TOO_DEEP_ERROR},
      {"overlapping inline elements", repeat("<b>x<i>y</b>z</i>", 5000), nullptr},
      {"a few blocks in bold", repeat("<b><div>x</b>", 20) + repeat("</div>", 20), nullptr},
      {"identical bold left open in paragraphs", repeat("<p><b>x</p>", 5000), nullptr},
      {"links left open in list items", "<ul>" + repeat("<li><a href=/a>x", 5000), nullptr},
  };
  // Repeated misnesting around blocks is refused at 5000 repetitions, while the same shapes at the
  // lengths browsers keep shallow are parsed.
  for (const Case& c : cases) {
    EXPECT_EQ(detail::page_refusal(c.page), c.refusal ? c.refusal : "") << c.name;
  }
  // A refused page gives no entries, even with a valid item after the misnested part.
  EXPECT_TRUE(extract(repeat("<b><div>x</b>", 5000) +
                      "<ul><li>2026/05/01 <a href=/a>見出しです</a></li></ul>")
                  .empty());
}

// Counts this process's threads as entries under /proc/self/task, so the test needs that Linux
// directory to exist.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

// A stop while a page at the size cap is being read ends the read, and nothing is left
// running behind it.
TEST(ExtractCandidates, AStopDuringALongReadReturnsAndLeavesNoThread) {
  // Entries are much shorter than 200 bytes, so the loop stops just under MAX_PARSE_BYTES and the
  // page is not refused as too large.
  std::string page = "<ul>";
  while (page.size() < detail::MAX_PARSE_BYTES - 200) {
    page += "<li>2026/05/01 <a href=/n/1.html>お知らせの見出し</a></li>";
  }
  const std::size_t before = thread_count();
  std::atomic<bool> stop{false};
  std::atomic<bool> cancelled{false};
  // The limit of 1000000 can never end the walk early; every entry shares one address, so only a
  // stop ends it, which the reader records in cancelled.
  std::thread reader([&] {
    try {
      extract_candidates(page, ORIGIN, default_item_tags(), {}, {}, 1000000, &stop);
    } catch (const detail::WalkCancelled&) {
      cancelled = true;
    }
  });
  // Well inside the read of a page this size, which takes far longer on any machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  // join waits for the reader to return. An equal thread count afterwards shows that extraction
  // left no thread of its own running.
  reader.join();
  EXPECT_TRUE(cancelled.load());
  EXPECT_EQ(thread_count(), before);
}

}  // namespace
}  // namespace norta::sources
