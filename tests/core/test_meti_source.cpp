/*
 * Checks the ministry news source. parse_press_html extracts release links from the press page,
 * ext_id_from_url and normalize_links key and complete them, and fetch_meti_items ties these
 * together. fetch_meti_items requests the Atom feed first and returns its entries as 省庁RSS items
 * without touching the press page. Only when the feed fails or yields no entries does it request
 * the press page and return 省庁HTML items. When both fail, the result has no items, an empty source
 * type and an error joining both failure texts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "services/sources/adapters.h"
#include "services/sources/meti_source.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/scripted_http_client.h"

namespace norta::sources {
namespace {

using namespace std::chrono_literals;
using net::FailureKind;
using testing::CapturedLog;
using testing::failure;
using testing::fixture_bytes;
using testing::ScriptedHttpClient;
using testing::success;

const std::string ORIGIN = "https://www.meti.go.jp";
// These must equal what fetch_meti_items requests with the default sites, because http.urls() is
// compared against them.
const std::string FEED_URL = ORIGIN + "/ml_index_release_atom.xml";
const std::string PRESS_URL = ORIGIN + "/press/";
// An Atom document with no entries: the response succeeds but still counts as a feed failure,
// reported as items=0.
constexpr const char* EMPTY_FEED =
    "<?xml version='1.0'?><feed xmlns='http://www.w3.org/2005/Atom'><title>t</title></feed>";

// The fields of one parsed release, compared one by one against the parser's output.
struct Expected {
  const char* title;
  const char* url;
  const char* date;
  const char* external_id;
};

// The release links of the fixture in document order, after the rules drop a duplicate (the
// same release with and without a fragment), a five-character title and an address whose digit
// run is too short.
const Expected PRESS_ITEMS[] = {
    {"「GX推進戦略」の改定案を取りまとめました", "/press/2026/05/20260520001/20260520001.html",
     "2026-05-20", "20260520001"},
    {"事業再編実務指針を公表しました", "/press/2026/05/20260520002/20260520002.html", "2026-05-20",
     "20260520002"},
    {"報告書の概要", "/press/2026/05/20260519002/20260519002.html", "2026-05-19", "20260519002"},
    {"産業構造審議会の開催について", "/press/2026/05/20260518001.html", "2026-05-18",
     "/press/2026/05/20260518001.html"},
    {"下請取引の適正化に向けた要請を行いました", "/press/2026/05/20260517003/index.html",
     "2026-05-17", "20260517003"},
    {"フラグメント内のリリースです", "/press/index.html", "2026-05-16", "/press/index.html"},
    {"日付の桁が読めない番号のリリース", "/press/2026/13/20261399001/20261399001.html",
     "2026-13-99", "20261399001"},
    {"絶対アドレスで書かれたリリース",
     "https://www.meti.go.jp/press/2026/05/20260515004/20260515004.html", "2026-05-15",
     "20260515004"},
};

TEST(MetiPressPage, KeysOnReleaseAddresses) {
  // 30 is the item cap, and the fixture holds fewer releases, so all eight come back.
  const auto items = meti::parse_press_html(fixture_bytes("meti_press.html"), 30);
  ASSERT_EQ(items.size(), std::size(PRESS_ITEMS));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Expected& e = PRESS_ITEMS[i];
    EXPECT_EQ(items[i].title, e.title) << i;
    EXPECT_EQ(items[i].url, e.url) << i;  // as written; made absolute by the adapter
    EXPECT_EQ(items[i].published_date, e.date) << i;
    EXPECT_EQ(items[i].external_id, e.external_id) << i;
    // Summary, source and category are fixed for this source, and the press page yields no raw
    // keywords.
    EXPECT_EQ(items[i].summary, "経済産業省ニュースリリース（企業法務・産業政策）");
    EXPECT_EQ(items[i].source, "経済産業省");
    EXPECT_EQ(items[i].category, "企業法務・産業政策");
    EXPECT_EQ(items[i].source_type, "省庁HTML");
    EXPECT_TRUE(items[i].raw_keywords.empty());
  }
  // A cap of 3 keeps the first three releases in document order, so the third is 報告書の概要.
  const auto first_three = meti::parse_press_html(fixture_bytes("meti_press.html"), 3);
  ASSERT_EQ(first_three.size(), 3u);
  EXPECT_EQ(first_three[2].title, "報告書の概要");
}

TEST(MetiPressPage, DateOfAFragmentLinkComesFromTheNearestDatedText) {
  // As the fixture's fragment release shows, only the part before # becomes the item's address, so
  // the date must be found in surrounding text.
  const std::string frag = "/press/index.html#/press/2026/05/20260516001/20260516001.html";
  // Four levels up hold no date; the nearest text before the link does.
  const std::string far =
      "<p>2026．5．3 公表</p><p>2026/05/04</p><div><div><div><div><span><a href='" + frag +
      "'>年月日の書かれていない項目</a></span></div></div></div></div>";
  // The expected 2026-05-04 shows that a slash date is rewritten with hyphens and two-digit month
  // and day.
  auto items = meti::parse_press_html(far, 30);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].published_date, "2026-05-04");
  // The great-grandparent's text is consulted before any earlier text.
  const std::string near = "<p>2026/05/04</p><div>令和の前 2026年5月6日<div><div><a href='" + frag +
                           "'>年月日の書かれていない項目</a></div></div></div>";
  items = meti::parse_press_html(near, 30);
  ASSERT_EQ(items.size(), 1u);
  // 2026年5月6日, written with kanji units and single digits, comes out as 2026-05-06.
  EXPECT_EQ(items[0].published_date, "2026-05-06");
  // No date anywhere: the link is skipped.
  EXPECT_TRUE(meti::parse_press_html("<a href='" + frag + "'>日付のない項目です</a>", 30).empty());
}

TEST(MetiPressPage, ExternalIdAndLinkNormalisation) {
  // A whole path segment of digits becomes the id, and eight digits are enough. A digit run inside
  // a file name does not count, so 20260518001.html falls back to its 31-character path, which is
  // under the 40-character cut.
  EXPECT_EQ(meti::ext_id_from_url("/press/2026/05/20260520001/20260520001.html"), "20260520001");
  EXPECT_EQ(meti::ext_id_from_url("/a/12345678/"), "12345678");
  EXPECT_EQ(meti::ext_id_from_url("/press/2026/05/20260518001.html"),
            "/press/2026/05/20260518001.html");
  EXPECT_EQ(meti::ext_id_from_url("/press/archive/2026/some-very-long-release-name/index.html"),
            "6/some-very-long-release-name/index.html");  // the last 40

  std::vector<SourceItem> items(4);
  items[0].url = "/press/2026/05/x.html";
  items[1].url = "HTTPS://www.meti.go.jp/A.html";
  items[2].url = "";
  items[3].url = "press/y.html";
  // A relative link gains the origin, with a slash added when it has none. A link with a scheme,
  // even in upper case, stays as it is, and so does an empty one.
  meti::normalize_links(items, ORIGIN);
  EXPECT_EQ(items[0].url, "https://www.meti.go.jp/press/2026/05/x.html");
  EXPECT_EQ(items[1].url, "HTTPS://www.meti.go.jp/A.html");
  EXPECT_EQ(items[2].url, "");
  EXPECT_EQ(items[3].url, "https://www.meti.go.jp/press/y.html");
}

TEST(MetiAdapter, FeedWithEntriesNeverTouchesThePressPage) {
  CapturedLog log;
  ScriptedHttpClient http;
  http.on(FEED_URL, success(fixture_bytes("atom_rel_self_first.xml")));
  // The default sites give the origin these tests' addresses are built from.
  const MetiResult r = fetch_meti_items(http, default_sites());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.source_type, "省庁RSS");
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[0].url, "https://www.meti.go.jp/press/2026/05/20260521001/20260521001.html");
  EXPECT_EQ(r.items[0].source, "経済産業省");
  EXPECT_EQ(r.items[0].category, "企業法務・産業政策");
  // Only the feed was requested.
  EXPECT_EQ(http.urls(), std::vector<std::string>{FEED_URL});
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  // The success line is the last record and carries the entry count and the feed address.
  EXPECT_EQ(lines.back(), "[INFO] meti_source: 経産省: RSS成功 3件 url=" + FEED_URL);
}

TEST(MetiAdapter, FailingFeedFallsBackToThePressPage) {
  CapturedLog log;
  ScriptedHttpClient http;
  http.on(PRESS_URL, success(fixture_bytes("meti_press.html")));  // the feed answers 404
  // The third argument limits the items, as the cap of 2 in SitesTableGivesTheHost shows, and at
  // 10 all eight releases remain.
  const MetiResult r = fetch_meti_items(http, default_sites(), 10);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.source_type, "省庁HTML");
  ASSERT_EQ(r.items.size(), std::size(PRESS_ITEMS));
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    const std::string url = PRESS_ITEMS[i].url;
    // Absolute links are kept as written, and the rest are prefixed with the origin.
    EXPECT_EQ(r.items[i].url, url.rfind("https://", 0) == 0 ? url : ORIGIN + url);
    EXPECT_EQ(r.items[i].external_id, PRESS_ITEMS[i].external_id);
  }
  EXPECT_EQ(http.urls(), (std::vector<std::string>{FEED_URL, PRESS_URL}));
  const net::HttpRequest& press = http.requests[1];
  // The press request carries a 25-second timeout and three headers in a fixed order: a
  // browser-style user agent, Accept and Accept-Language.
  EXPECT_EQ(press.timeout, 25s);
  ASSERT_EQ(press.headers.size(), 3u);
  EXPECT_EQ(press.headers[0].second,
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/124.0.0.0 Safari/537.36 QuorvixDariv/0.4");
  EXPECT_EQ(press.headers[1],
            (std::pair<std::string, std::string>{"Accept", "text/html,application/xhtml+xml,*/*"}));
  EXPECT_EQ(press.headers[2],
            (std::pair<std::string, std::string>{"Accept-Language", "ja,en;q=0.7"}));

  const auto lines = log.lines();
  // The last two records are the fallback warning and the success line with its count of eight.
  const std::vector<std::string> tail(lines.end() - 2, lines.end());
  EXPECT_EQ(tail[0],
            "[WARNING] meti_source: 経産省: RSS失敗（接続エラー: HTTP 404）→ HTML fallback へ");
  EXPECT_EQ(tail[1], "[INFO] meti_source: 経産省: RSS失敗→HTML fallback成功 8件 url=" + PRESS_URL);
}

TEST(MetiAdapter, BothWaysFailingJoinTheirTexts) {
  struct Case {
    net::HttpResponse feed;
    net::HttpResponse press;
    const char* expected;
  };
  // The feed and the page word the same failure kinds differently. A feed status reads 接続エラー: HTTP
  // 404 while a page status reads HTML HTTP 403, both timeout kinds read as timeouts, and other
  // errors gain a RequestError prefix.
  const Case cases[] = {
      {success(EMPTY_FEED), failure(FailureKind::http_status, "HTTP 403", 403),
       "RSS失敗(items=0) / HTML失敗(HTML HTTP 403)"},
      {failure(FailureKind::read_timeout, "timed out"),
       failure(FailureKind::connect_timeout, "timed out"),
       "RSS失敗(タイムアウト) / HTML失敗(HTMLタイムアウト)"},
      {failure(FailureKind::http_status, "HTTP 404", 404),
       success(fixture_bytes("meti_press_no_releases.html")),
       "RSS失敗(接続エラー: HTTP 404) / "
       "HTML失敗(HTMLからニュースリリースを抽出できず（構造変更の可能性）)"},
      {success(EMPTY_FEED), failure(FailureKind::connection, "ConnectionResetError 10054"),
       "RSS失敗(items=0) / HTML失敗(HTML接続エラー: ConnectionResetError 10054)"},
      {success(EMPTY_FEED), failure(FailureKind::other, "cancelled"),
       "RSS失敗(items=0) / HTML失敗(HTML取得エラー: RequestError: cancelled)"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    ScriptedHttpClient http;
    // on returns the client, so both answers can be chained.
    http.on(FEED_URL, c.feed).on(PRESS_URL, c.press);
    const MetiResult r = fetch_meti_items(http, default_sites());
    EXPECT_EQ(r.error, c.expected);
    // On total failure the source type is empty and no partial items are returned.
    EXPECT_EQ(r.source_type, "");
    EXPECT_TRUE(r.items.empty());
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // The error record ends in the same joined text that is stored in r.error.
    EXPECT_EQ(lines.back(),
              std::string("[ERROR] meti_source: 経産省: RSS/HTMLとも失敗 — ") + c.expected);
  }
}

TEST(MetiAdapter, SitesTableGivesTheHost) {
  ScriptedHttpClient http;
  Sites sites = default_sites();
  // Overriding the origin under the key meti moves both requests to that host with unchanged
  // paths.
  sites.origins["meti"] = "http://127.0.0.1:9";
  http.on("http://127.0.0.1:9/press/", success(fixture_bytes("meti_press.html")));
  const MetiResult r = fetch_meti_items(http, sites, 2);
  ASSERT_EQ(r.items.size(), 2u);
  // Relative release links resolve against the overridden origin, not the default one.
  EXPECT_EQ(r.items[0].url, "http://127.0.0.1:9/press/2026/05/20260520001/20260520001.html");
  EXPECT_EQ(http.urls(), (std::vector<std::string>{"http://127.0.0.1:9/ml_index_release_atom.xml",
                                                   "http://127.0.0.1:9/press/"}));
}

}  // namespace
}  // namespace norta::sources
