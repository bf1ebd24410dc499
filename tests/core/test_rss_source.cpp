/*
 * Checks the feed reader. parse_feed turns RSS 2.0, RSS 1.0 (RDF) and Atom documents into
 * SourceItems with a URL, a date, a category, a summary and an external id. detail::to_ymd and
 * detail::feed_external_id are tested directly. read_feed handles a document whose root is no
 * feed, and fetch_rss sends the request through an HttpClient and maps each outcome to an error
 * text and one log line. Scripted clients give fixed responses, while LoopbackServer with
 * CurlHttpClient exercises real sockets.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "services/sources/rss_source.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/scripted_http_client.h"
#include "support/temp_dir.h"

namespace norta::sources {
namespace {

using norta::testing::fixture_bytes;

// The fixed end of the summary written for an item without a usable description. It comes after a
// sentence quoting the title and the source name, as in "「短い説明の項目」に関する公表情報です。デジタル庁" followed by
// this tail.
constexpr const char* DEFAULT_ADVICE_TAIL =
    "の公表情報です。改正内容・施行時期・事業者への影響を原典で確認してください。";

// Every fixture is parsed with the type "省庁RSS" and the category "デジタル政策". Items that have no
// category of their own carry that category, as the expected tables show.
FetchResult parse(const std::string& fixture, const std::string& source = "デジタル庁",
                  int max_items = 30) {
  return parse_feed(fixture_bytes(fixture), source, "省庁RSS", "デジタル政策", max_items);
}

// Prints titles only, so that a failed count shows which entries were kept.
std::vector<std::string> titles(const FetchResult& r) {
  std::vector<std::string> out;
  for (const auto& item : r.items) out.push_back(item.title);
  return out;
}

TEST(FeedReader, EntriesAreCutToTheLimitBeforeTheyAreExamined) {
  const FetchResult r = parse("rss2_100_items_3_without_link.xml", "金融庁", 30);
  ASSERT_EQ(r.error, "");
  // The limit applies to the raw entries: 3 of the first 30 lack a link and are dropped, giving
  // 27. Entries 31 and later never fill the gaps.
  ASSERT_EQ(r.items.size(), 27u);  // 3 of the first 30 have no link, and nothing replaces them
  EXPECT_EQ(r.items.front().title, "お知らせ 001");
  EXPECT_EQ(r.items.back().title, "お知らせ 030");
  // A limit of 100 keeps 97, so the fixture's three linkless entries all lie in the first 30. A
  // limit of 2 keeps 2, so the first two entries have links.
  EXPECT_EQ(parse("rss2_100_items_3_without_link.xml", "金融庁", 100).items.size(), 97u);
  EXPECT_EQ(parse("rss2_100_items_3_without_link.xml", "金融庁", 2).items.size(), 2u);
}

// A single fixture covers the per-field rules. Each expected row is one kept item, in document
// order, and skipped entries have no row.
TEST(FeedReader, Rss2ItemRules) {
  const FetchResult r = parse("rss2_item_fields.xml");
  ASSERT_EQ(r.error, "");
  struct Expected {
    std::string title, url, date, category, summary;
    std::optional<std::string> external_id;
  };
  const std::string tail = std::string("デジタル庁") + DEFAULT_ADVICE_TAIL;
  const std::vector<Expected> expected = {
      {"ガイドラインの改定について", "https://www.digital.go.jp/news/guideline", "2026-05-21",
       "政策", "ガイドラインを改定しました。 詳細は本文をご覧ください。", "12345"},
      // The relative link is skipped; an 11-character description gives the title sentence.
      {"短い説明の項目", "https://www.digital.go.jp/news/2026/0521.html", "2026-05-21",
       "デジタル政策", "「短い説明の項目」に関する公表情報です。" + tail, "0521.html"},
      // Escaped markup in a description is unescaped, then stripped; "http" links count.
      {"エスケープされた説明",
       "http://www.digital.go.jp/news/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/detail", "2026-05-21",
       "デジタル政策", "エスケープされたマークアップの説明&補足",
       "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
      // The empty title is skipped; a link ending in "/" gives its last 40 characters.
      {"末尾がスラッシュのリンク", "https://www.digital.go.jp/policies/data_strategy/", "",
       "デジタル政策", "「末尾がスラッシュのリンク」に関する公表情報です。" + tail,
       "ww.digital.go.jp/policies/data_strategy/"},
      {"入れ子の項目も読む", "https://www.digital.go.jp/nested", "", "デジタル政策",
       "「入れ子の項目も読む」に関する公表情報です。" + tail, "nested"},
  };
  // The count is asserted before the loop indexes r.items, so a mismatch stops the test instead of
  // reading past the end.
  ASSERT_EQ(r.items.size(), expected.size()) << ::testing::PrintToString(titles(r));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SourceItem& item = r.items[i];
    const Expected& e = expected[i];
    EXPECT_EQ(item.title, e.title);
    EXPECT_EQ(item.url, e.url) << e.title;
    EXPECT_EQ(item.published_date, e.date) << e.title;
    EXPECT_EQ(item.category, e.category) << e.title;
    EXPECT_EQ(item.summary, e.summary) << e.title;
    EXPECT_EQ(item.external_id, e.external_id) << e.title;
    EXPECT_EQ(item.source, "デジタル庁");
    EXPECT_EQ(item.source_type, "省庁RSS");
    // The feed reader leaves raw_keywords empty for every item.
    EXPECT_TRUE(item.raw_keywords.empty());
  }
}

// In RSS 1.0 the items are children of the rdf root, not of the channel. The three ids show the id
// forms: a last path segment, the last 40 characters of a link ending in "/", and a lower-case
// UUID.
TEST(FeedReader, RdfItemsAreTheRootsRss1Children) {
  const FetchResult r = parse("rdf_feed.xml", "厚生労働省");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.items.size(), 3u) << ::testing::PrintToString(titles(r));
  EXPECT_EQ(r.items[0].title, "労働基準法施行規則の一部改正について");
  EXPECT_EQ(r.items[0].external_id, "0521.html");
  EXPECT_EQ(r.items[0].published_date, "2026-05-21");
  EXPECT_EQ(r.items[0].category, "デジタル政策");  // dc:subject is not a category
  EXPECT_EQ(r.items[0].summary, "労働基準法施行規則の一部を改正する省令を公布しました。");
  EXPECT_EQ(r.items[1].external_id, "/stf/seisakunitsuite/bunya/koyou_roudou/");
  EXPECT_EQ(r.items[1].published_date, "2026-05-22");
  EXPECT_EQ(r.items[2].external_id, "12345678-9abc-def0-1234-56789abcdef0");
}

// An Atom link is taken from the first link element even when its rel is "self". An empty summary
// falls back to content, a missing published date falls back to updated, and an id such as a urn
// becomes the external id.
TEST(FeedReader, AtomTakesTheFirstLinkWhateverItsRel) {
  const FetchResult r = parse("atom_rel_self_first.xml", "経済産業省");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.items.size(), 3u) << ::testing::PrintToString(titles(r));
  EXPECT_EQ(r.items[0].url, "https://www.meti.go.jp/press/2026/05/20260521001/20260521001.html");
  EXPECT_EQ(r.items[0].summary, "産業構造審議会の分科会を開催します。");  // empty summary: content
  EXPECT_EQ(r.items[0].published_date, "2026-05-21");                     // no published: updated
  EXPECT_EQ(r.items[0].external_id, "urn:meti:press:20260521001");
  // A summary of 12 or more characters is used as written, while the 11-character description
  // above gave the title sentence.
  EXPECT_EQ(r.items[1].summary, "要約の文章が十二文字以上あるときは要約を使います。");
  EXPECT_EQ(r.items[1].published_date, "2026-05-20");
  EXPECT_EQ(r.items[1].external_id, "20260520002.html");
  // XHTML content has no text of its own: the title sentence.
  EXPECT_EQ(r.items[2].summary,
            std::string("「XHTML の本文」に関する公表情報です。経済産業省") + DEFAULT_ADVICE_TAIL);
}

// Each row maps a raw date to an ISO day, or to "" when unreadable. The day is taken as written in
// the text, with no conversion between zones. Full-width digits pass through unchanged, while
// single-digit months and era dates are not read.
TEST(FeedReader, DateNormalisation) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"Thu, 21 May 2026 23:30:00 -0500", "2026-05-21"},  // no shift to another zone
      {"Fri, 22 May 2026 00:30:00 +0900", "2026-05-22"},
      {"21 May 2026 23:30 GMT", "2026-05-21"},  // no day name, no seconds
      {"Thu,21 May 2026 23:30:00 +0000", "2026-05-21"},
      {"Thu, 21 May 2026 23:30:00+0900", "2026-05-21"},  // zone glued to the time
      {"Thu, 21 May 2026 23:30:00-0500", "2026-05-21"},
      {"Thu, 21 May 26 23:30:00 JST", "2026-05-21"},  // two-digit year, unknown zone
      {"Sat, 29 Feb 2020 10:00:00 +0900", "2020-02-29"},
      {"Sat, 31 Feb 2026 10:00:00 +0900", ""},  // impossible date falls through
      {"Thu, 21 May 2026", ""},                 // no time of day
      {"Thu, 21 May 2026 25:00:00 +0900", ""},
      {"2026-05-21T15:00:00+09:00", "2026-05-21"},
      {"2026-05-21", "2026-05-21"},
      // Dates that do not exist, and years outside 1990 to the next year, are unreadable.
      {"2026-13-01", ""},
      {"2026-13-45T00:00:00Z", ""},
      {"2026-02-30", ""},
      {"2026/02/30", ""},
      {"9999-12-31", ""},
      {"1989-12-31", ""},
      {"1990-01-01", "1990-01-01"},
      {"2027-12-31T10:00:00Z", "2027-12-31"},
      {"2028-01-01", ""},
      {"Sat, 01 Jan 2028 10:00:00 +0900", ""},
      {"２０２６-０５-２１", "２０２６-０５-２１"},
      {"2026/05/21", "2026-05-21"},
      {"2026/05/21 10:00", "2026-05-21"},
      {"2026-5-21", ""},
      {"2026/5/21", ""},
      {"令和8年5月21日", ""},
  };
  // The run's day, for the upper bound of the year.
  const auto today = std::chrono::sys_days{std::chrono::year{2026} / 12 / 17};
  // With today set to 2026-12-17 the upper bound is 2027, so 2027-12-31 is read and 2028-01-01 is
  // not.
  for (const Case& c : cases) EXPECT_EQ(detail::to_ymd(c.in, today), c.out) << c.in;
}

// In a link, CR, LF and tab are removed wherever they occur, surrounding spaces are trimmed, and
// an inner space is percent-encoded. The third item shows a scheme split by a CR still being read
// as http.
TEST(FeedReader, LinkIsReadAsABrowserReadsIt) {
  const std::string feed =
      "<rss version=\"2.0\"><channel>"
      "<item><title>改行入り</title><link>https://www.fsa.go.jp/news/a&#13;&#10;.html</link>"
      "<pubDate>9999-12-31</pubDate></item>"
      "<item><title>空白入り</title><link> https://www.fsa.go.jp/news/b c.html&#9;</link></item>"
      "<item><title>先頭に改行</title><link>&#10;ht&#13;tp://x.example/</link></item>"
      "</channel></rss>";
  const FetchResult r = parse_feed(feed, "金融庁", "省庁RSS", "c", 30);
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[0].url, "https://www.fsa.go.jp/news/a.html");
  EXPECT_EQ(r.items[0].external_id, "a.html");
  // The year 9999 is past the next year, so the date is empty even though the item is kept.
  EXPECT_EQ(r.items[0].published_date, "");  // a year past the next is unreadable
  EXPECT_EQ(r.items[1].url, "https://www.fsa.go.jp/news/b%20c.html");
  EXPECT_EQ(r.items[2].url, "http://x.example/");
}

// A trimmed non-empty identifier wins. Otherwise the last path segment, with its query, is used,
// unless a lower-case UUID starts before it. A link ending in "/" yields its last 40 characters,
// which here is the whole 20-character link.
TEST(FeedReader, ExternalIdFromTheLink) {
  struct Case {
    const char* identifier;
    const char* link;
    const char* out;
  };
  const Case cases[] = {
      {" guid-1 ", "https://a.go.jp/x", "guid-1"},
      {"", "https://a.go.jp/news/2026/0521.html", "0521.html"},
      {"", "https://a.go.jp/news/?id=7", "?id=7"},
      // An upper-case UUID is no identifier: the last segment wins.
      {"", "https://a.go.jp/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0/x.pdf", "x.pdf"},
      // The identifier form wins when it starts before the last segment.
      {"", "https://a.go.jp/abcdef01-2345-6789-abcd-ef0123456789/file.pdf",
       "abcdef01-2345-6789-abcd-ef0123456789"},
      {"", "https://a.go.jp/a/b/", "https://a.go.jp/a/b/"},
  };
  // The expectation is wrapped in an optional, so every case must produce a present id.
  for (const Case& c : cases) {
    EXPECT_EQ(detail::feed_external_id(c.identifier, c.link), std::optional<std::string>(c.out))
        << c.link;
  }
}

// A document whose root is XHTML gives no error and no items. It logs a single warning naming the
// root in {namespace}local form.
TEST(FeedReader, DocumentThatIsNoFeedGivesNothingAndAWarning) {
  norta::testing::CapturedLog log;
  const FetchResult r = read_feed(fixture_bytes("xhtml_root.xhtml"), "https://www.fsa.go.jp/x",
                                  "金融庁", "省庁RSS", "金融", 30);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.items.empty());
  // Only the warning: the page is not reported as a feed read successfully.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[WARNING] rss_source: 金融庁: 未知のフィード形式 "
                                     "root={http://www.w3.org/1999/xhtml}html"});
}

TEST(FeedReader, MalformedXmlGivesTheParsersMessage) {
  // Empty input, unclosed tags, plain text and an invalid 0xff byte all give the parser's message,
  // with its prefix and a line number.
  for (const char* body : {"", "<rss><channel></rss>", "not xml at all", "<rss>\xff</rss>"}) {
    const FetchResult r = parse_feed(body, "金融庁", "省庁RSS", "c", 30);
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(r.error.rfind("XMLパースエラー: ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find("line"), std::string::npos) << r.error;
  }
  const FetchResult r = parse("malformed_feed.xml");
  EXPECT_EQ(r.error.rfind("XMLパースエラー: ", 0), 0u);
  EXPECT_NE(r.error.find("line 7"), std::string::npos) << r.error;
}

// The fixture's entity points at a real temporary file. Parsing must succeed, the entity must not
// be loaded, and the file's marker text must appear in no field.
TEST(FeedReader, ExternalEntitiesAreNeverLoaded) {
  norta::testing::TempDir dir;
  const auto secret = dir.path() / "secret.txt";
  std::ofstream(secret) << "TOP-SECRET-CONTENT";
  std::string feed = fixture_bytes("xxe_local_file.xml");
  // 12 is the length of "@SECRET_URI@". Every occurrence is replaced with the file URI.
  for (std::size_t p; (p = feed.find("@SECRET_URI@")) != std::string::npos;) {
    feed.replace(p, 12, "file://" + secret.string());
  }
  const FetchResult r = parse_feed(feed, "金融庁", "省庁RSS", "c", 30);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].title, "外部実体を含む題名");
  EXPECT_EQ(r.items[0].summary, "外部実体を含む説明文の本文です。");
  for (const auto& item : r.items) {
    EXPECT_EQ(item.title.find("TOP-SECRET"), std::string::npos);
    EXPECT_EQ(item.summary.find("TOP-SECRET"), std::string::npos);
  }
}

TEST(FeedReader, EntityExpansionBombIsRefused) {
  const FetchResult r = parse("billion_laughs.xml");
  // libxml2 stops at the amplification; what matters is that it ends, and expands nothing.
  EXPECT_TRUE(r.items.empty());
  EXPECT_EQ(r.error.rfind("XMLパースエラー: ", 0), 0u) << r.error;
}

// The encoding comes from each fixture's own declaration. CP932 extension characters (circled
// digits, ㈱) and half-width kana must decode.
TEST(FeedReader, ReadsJapaneseLegacyEncodings) {
  const FetchResult sjis = parse("rss2_shift_jis_with_cp932_marks.xml", "金融庁");
  ASSERT_EQ(sjis.error, "");
  ASSERT_EQ(sjis.items.size(), 1u);
  EXPECT_EQ(sjis.items[0].title, "①金融商品取引法施行令の改正～概要");
  EXPECT_EQ(sjis.items[0].summary, "㈱等の表記を含む、Windows の拡張文字の説明文です。");
  const FetchResult euc = parse("rss2_euc_jp.xml", "金融庁");
  ASSERT_EQ(euc.error, "");
  ASSERT_EQ(euc.items.size(), 1u);
  EXPECT_EQ(euc.items[0].title, "金融商品取引法施行令の改正");
  EXPECT_EQ(euc.items[0].summary, "EUC-JP で符号化された説明文です。半角ｶﾅも含みます。");
}

// The fetch runs over real sockets. With a limit of 10, and items 3 and 10 linkless, 8 items are
// kept. The test checks the request headers and a single INFO line with the count and the URL.
TEST(FeedReader, FetchSendsTheFeedHeadersAndLogsSuccess) {
  norta::testing::LoopbackServer server;
  server.serve_fixture("/rss/news.xml", "rss2_100_items_3_without_link.xml",
                       "application/rss+xml; charset=ISO-8859-1");  // the header is not consulted
  server.start();
  norta::testing::CapturedLog log;
  net::CurlHttpClient http;
  const std::string url = server.url("/rss/news.xml");
  const FetchResult r = fetch_rss(http, url, "金融庁", "省庁RSS", "金融", 10);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.items.size(), 8u);  // items 3 and 10 have no link
  EXPECT_EQ(r.items[0].title, "お知らせ 001");
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.header("User-Agent"), RSS_USER_AGENT);
  EXPECT_EQ(req.header("Accept"),
            "application/rss+xml, application/atom+xml, application/xml, text/xml, */*");
  EXPECT_EQ(req.header("Accept-Language"), "ja,en-US;q=0.7,en;q=0.3");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[INFO] rss_source: 金融庁 RSS取得成功: 8件 url=" + url});
}

// Timeouts become "タイムアウト". HTTP status and connection failures get the "接続エラー: " prefix before
// the client's message, and other failures get "RequestError: ". Every case logs exactly one ERROR
// line with the error text and sends one request with a 20-second timeout.
TEST(FeedReader, FetchFailuresBecomeTheirErrorTexts) {
  using net::FailureKind;
  using norta::testing::failure;
  struct Case {
    net::HttpResponse response;
    std::string error;
  };
  // The successful response carries an unclosed document, so its error is the parser's message,
  // whose exact text is not fixed here.
  const Case cases[] = {
      {failure(FailureKind::connect_timeout, "ConnectTimeout: connection timed out"),
       "タイムアウト"},
      {failure(FailureKind::read_timeout, "ReadTimeout: read timed out"), "タイムアウト"},
      {failure(FailureKind::http_status, "HTTP 404", 404), "接続エラー: HTTP 404"},
      {failure(FailureKind::connection, "ConnectionResetError (10054): connection reset by peer"),
       "接続エラー: ConnectionResetError (10054): connection reset by peer"},
      {failure(FailureKind::other, "the response body exceeds the limit of 32 MiB"),
       "RequestError: the response body exceeds the limit of 32 MiB"},
      {norta::testing::success("<rss><channel>"), ""},  // filled in below: the parser's message
  };
  for (const Case& c : cases) {
    norta::testing::ScriptedHttpClient http(c.response);
    norta::testing::CapturedLog log;
    const FetchResult r = fetch_rss(http, "https://www.fsa.go.jp/fsaNewsListAll_rss2.xml", "金融庁",
                                    "省庁RSS", "金融", 30);
    EXPECT_TRUE(r.items.empty());
    if (c.error.empty()) {
      EXPECT_EQ(r.error.rfind("XMLパースエラー: ", 0), 0u) << r.error;
    } else {
      EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[ERROR] rss_source: 金融庁 RSS取得失敗: " + r.error +
                                       " url=https://www.fsa.go.jp/fsaNewsListAll_rss2.xml"});
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].timeout, std::chrono::seconds(20));
  }
}

// A real 404 gives the same text as the scripted one. A port from unused_port has no listener, so
// curl's refusal message follows the "接続エラー: " prefix.
TEST(FeedReader, FetchOverTheNetworkReportsStatusAndRefusal) {
  norta::testing::LoopbackServer server;
  server.serve("/missing.xml", "<html>not found</html>", "text/html", 404);
  server.start();
  net::CurlHttpClient http;
  EXPECT_EQ(fetch_rss(http, server.url("/missing.xml"), "金融庁", "省庁RSS", "金融").error,
            "接続エラー: HTTP 404");
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(norta::testing::unused_port()) + "/rss.xml";
  const FetchResult refused = fetch_rss(http, closed, "金融庁", "省庁RSS", "金融");
  EXPECT_EQ(refused.error.rfind("接続エラー: ", 0), 0u) << refused.error;
  EXPECT_NE(refused.error.find("Connection refused"), std::string::npos);
}

}  // namespace
}  // namespace norta::sources
