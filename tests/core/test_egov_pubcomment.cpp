/*
 * Tests the e-Gov public comment source. parse_egov_feed turns RSS bytes into items: it takes the
 * body, summary, category, dates, external id and deadline from the entity-escaped description and
 * the link. fetch_egov_pubcomment fetches the feed through an HTTP client and turns each failure
 * into an error text. The detail helpers egov_plain_description and egov_fields get their own
 * tests, since the summary and source are built from the fields they cut. Feeds come from fixture
 * files or are built inline, and CapturedLog holds the exact log lines each call must write.
 */
#include <gtest/gtest.h>

#include <map>

#include "services/sources/egov_pubcomment.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/scripted_http_client.h"

namespace norta::sources {
namespace {

using norta::testing::fixture_bytes;

// Keys items by title so cases can be looked up in any feed order. emplace keeps the first item
// when two share a title, so the fixtures need distinct titles for the size checks to mean
// anything.
std::map<std::string, SourceItem> by_title(const FetchResult& r) {
  std::map<std::string, SourceItem> out;
  for (const auto& item : r.items) out.emplace(item.title, item);
  return out;
}

// Every item in this fixture names its body in a hint table. The expected list follows feed order,
// and each summary joins 所管, 締切 and 分野 with ideographic spaces (U+3000).
TEST(EgovPubcomment, HintTableNamesTheBody) {
  const FetchResult r = parse_egov_feed(fixture_bytes("egov_hint_table.xml"));
  ASSERT_EQ(r.error, "");
  const std::vector<std::string> bodies = {
      "経済産業省",
      "金融庁",
      "国土交通省",
      "農林水産省",
      "水産庁",
      "厚生労働省",
      "総務省",
      "財務省",
      "環境省",
      "文部科学省",
      "外務省",
      "防衛省",
      "法務省",
      "内閣府",
      "内閣官房",
      "公正取引委員会",
      "個人情報保護委員会",
      "消費者庁",
      "証券取引等監視委員会",
      "人事院",
      "金融庁"};  // the last block names 内閣府 first and 金融庁 later: the table order wins
  // ASSERT rather than EXPECT, so the index loop below never reads past the items.
  ASSERT_EQ(r.items.size(), bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(r.items[i].source, bodies[i]) << r.items[i].title;
    EXPECT_EQ(r.items[i].summary,
              "所管：" + bodies[i] + "\u3000締切：2026/06/20 23:59\u3000分野：金融");
  }
}

// Without a hint, the source is read from the contact block. The cases cover suffix matching (庁
// wins over 委員会, and a leading 省 is no suffix), skipped phone lines, a 15-character fallback, CRLF
// and half-width colons, and the portal name when nothing is found.
TEST(EgovPubcomment, ContactBlocksWithoutAHint) {
  const auto items = by_title(parse_egov_feed(fixture_bytes("egov_contact_lines.xml")));
  const std::pair<const char*, const char*> cases[] = {
      {"接尾辞 庁 こども家庭庁", "こども家庭庁"},
      {"接尾辞 院 会計検査院", "会計検査院"},
      {"電話の行を飛ばす", "デジタル庁"},
      {"庁は委員会より先", "原子力規制委員会原子力規制庁"},
      {"先頭の省は接尾辞でない", "省エネルギー推進室"},
      {"15文字の代替", "国立研究開発法人情報通信研究機"},
      {"大文字TELは電話の行でない", "TEL 03-1234-567"},
      {"内線の行も先頭行", "03-1234-5678（内線"},
      {"数字だけの連絡先", "e-Govパブリックコメント"},
      {"CRLFの行", "こども家庭庁"},
      {"半角コロンの問合せ先", "復興庁"},
      {"説明が空", "e-Govパブリックコメント"},
  };
  // by_title collapses duplicate titles, so matching the case count also shows that no item was
  // dropped or merged.
  ASSERT_EQ(items.size(), std::size(cases));
  for (const auto& [title, body] : cases) {
    ASSERT_TRUE(items.count(title)) << title;
    EXPECT_EQ(items.at(title).source, body) << title;
  }
  // With no deadline or category line, the summary is only 所管, and the category falls back to
  // 制度改正.
  const SourceItem& colon = items.at("半角コロンの問合せ先");
  EXPECT_EQ(colon.summary, "所管：復興庁");
  EXPECT_EQ(colon.category, "制度改正");
  const SourceItem& empty = items.at("説明が空");
  EXPECT_EQ(empty.summary, "所管：e-Govパブリックコメント");
  EXPECT_EQ(empty.published_date, "2026-05-21");  // from the Dublin Core date
  EXPECT_EQ(empty.source_type, "パブコメ");
}

// Each case removes one line or element from an item and checks the fallback. Without 分野, the
// category is 制度改正 and that part of the summary is gone. Without any date, published_date is
// empty. A link without an id has no external_id.
TEST(EgovPubcomment, MissingLinesFallBack) {
  const FetchResult r = parse_egov_feed(fixture_bytes("egov_missing_lines.xml"));
  ASSERT_EQ(r.error, "");
  const auto items = by_title(r);
  ASSERT_EQ(items.size(), 8u);  // no link, and a blank title, are skipped
  // external_id is optional, so a link with no id stays distinct from one whose id is present.
  struct Case {
    const char* title;
    const char* date;
    const char* category;
    const char* summary;
    std::optional<std::string> external_id;
  };
  // A one-digit month in the 公示日 still gives the zero-padded 2026-05-18.
  const Case cases[] = {
      {"公示日なし", "2026-05-19", "金融",
       "所管：金融庁\u3000締切：2026/06/20 23:59\u3000分野：金融", "3001"},
      {"公示日の月が一桁", "2026-05-18", "金融",
       "所管：金融庁\u3000締切：2026/06/20 23:59\u3000分野：金融", "3002"},
      {"分野なし", "2026-05-21", "制度改正", "所管：金融庁\u3000締切：2026/06/20 23:59", "3003"},
      {"締切と分野なし", "2026-05-21", "制度改正", "所管：金融庁", "3004"},
      {"日付なし", "", "金融", "所管：金融庁\u3000締切：2026/06/20 23:59\u3000分野：金融", "3005"},
      {"id のないリンク", "2026-05-21", "金融",
       "所管：金融庁\u3000締切：2026/06/20 23:59\u3000分野：金融", std::nullopt},
      {"長い引数名の id", "2026-05-21", "金融",
       "所管：金融庁\u3000締切：2026/06/20 23:59\u3000分野：金融", "987"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(items.count(c.title)) << c.title;
    const SourceItem& item = items.at(c.title);
    EXPECT_EQ(item.published_date, c.date) << c.title;
    EXPECT_EQ(item.category, c.category) << c.title;
    EXPECT_EQ(item.summary, c.summary) << c.title;
    EXPECT_EQ(item.external_id, c.external_id) << c.title;
  }
  // A relative link is kept as written, not resolved against a base. Its id is still read from the
  // query, and with no contact block the source is the portal name.
  const SourceItem& relative = items.at("相対リンクもそのまま");
  EXPECT_EQ(relative.url, "pcm/detail?id=3010");
  EXPECT_EQ(relative.external_id, "3010");
  EXPECT_EQ(relative.source, "e-Govパブリックコメント");
}

// egov_plain_description unescapes the entities, turns every br form (any case, with or without
// slash or space) into a newline, and drops the other tags. egov_fields then takes each label's
// value after a full- or half-width colon, trimming blanks on both sides. The contact runs on to
// the end of the text across lines.
TEST(EgovPubcomment, DescriptionFields) {
  const std::string plain = detail::egov_plain_description(
      "&lt;p&gt;案の公示日: ２０２６/０５/２１&lt;BR&gt;受付締切日時：\u3000 2026年6月20日 "
      "&lt;br/&gt;カテゴリー：情報通信&amp;放送&lt;br /&gt;"
      "問合せ先（担当）：総務省&lt;br&gt;電話 03&lt;/p&gt;");
  EXPECT_EQ(plain,
            "案の公示日: ２０２６/０５/２１\n受付締切日時：\u3000 2026年6月20日 \n"
            "カテゴリー：情報通信&放送\n問合せ先（担当）：総務省\n電話 03");
  const detail::PubcommentFields f = detail::egov_fields(plain);
  EXPECT_EQ(f.published, "２０２６/０５/２１");  // a digit is any decimal digit
  EXPECT_EQ(f.deadline, "2026年6月20日");
  EXPECT_EQ(f.category, "情報通信&放送");
  EXPECT_EQ(f.contact, "総務省\n電話 03");
  // An empty text gives an empty contact rather than failing.
  EXPECT_EQ(detail::egov_fields("").contact, "");
}

// Serves a 30-call fixture from a local server and points every site at it, so the real fetch path
// runs over HTTP. The request headers and the single INFO line with the count are both checked
// exactly.
TEST(EgovPubcomment, EveryCallIsReturnedAndLogged) {
  norta::testing::LoopbackServer server;
  server.serve_fixture("/rss/pcm_list.xml", "egov_30_calls.xml", "application/rss+xml");
  server.start();
  norta::testing::CapturedLog log;
  net::CurlHttpClient http;
  const FetchResult r = fetch_egov_pubcomment(http, sites_all_at(server.origin()));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.items.size(), 30u);
  EXPECT_EQ(r.items[0].source, "経済産業省");
  EXPECT_EQ(r.items[0].url,
            "https://public-comment.e-gov.go.jp/pcm/detail?CLASSNAME=PCMMSTDETAIL&id=4001&Mode=0");
  EXPECT_EQ(r.items[0].external_id, "4001");
  // at(0) throws if the server saw no request, so the test fails instead of reading out of range.
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.path, "/rss/pcm_list.xml");
  EXPECT_EQ(req.header("User-Agent"), EGOV_USER_AGENT);
  EXPECT_EQ(req.header("Accept"), "application/rss+xml, application/xml, text/xml, */*");
  EXPECT_EQ(req.header("Accept-Language"), "ja,en-US;q=0.7,en;q=0.3");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[INFO] egov_pubcomment: e-Gov パブコメ RSS: 30 件取得"});
}

// Each transport failure kind maps to its own error text, and a body that is not valid XML gives a
// parser message. In every case the items are empty, one ERROR line repeats the error, and exactly
// one request goes to the default feed URL with a 20-second timeout.
TEST(EgovPubcomment, FailuresBecomeTheirErrorTexts) {
  using net::FailureKind;
  using norta::testing::failure;
  struct Case {
    net::HttpResponse response;
    std::string error;
  };
  const Case cases[] = {
      // A connect time-out is a connection error here; only a stalled read is a time-out.
      {failure(FailureKind::connect_timeout, "ConnectTimeout: connection to x timed out"),
       "接続エラー: ConnectTimeout: connection to x timed out"},
      {failure(FailureKind::read_timeout, "ReadTimeout: read timed out"), "タイムアウト"},
      {failure(FailureKind::http_status, "HTTP 503", 503), "接続エラー: HTTP 503"},
      {failure(FailureKind::connection, "NameResolutionError: getaddrinfo failed for x"),
       "接続エラー: NameResolutionError: getaddrinfo failed for x"},
      {failure(FailureKind::other, "cancelled"), "RequestError: cancelled"},
      {norta::testing::success("<rdf:RDF"), ""},  // the parser's message, checked below
  };
  // A fresh client and log for each case keep requests and log lines from carrying over between
  // cases.
  for (const Case& c : cases) {
    norta::testing::ScriptedHttpClient http(c.response);
    norta::testing::CapturedLog log;
    const FetchResult r = fetch_egov_pubcomment(http, default_sites());
    EXPECT_TRUE(r.items.empty());
    // An empty expected error marks the unparsable-body case, where only the prefix of the message
    // is fixed. rfind at position 0 works as a starts-with test.
    if (c.error.empty()) {
      EXPECT_EQ(r.error.rfind("XMLパースエラー: ", 0), 0u) << r.error;
    } else {
      EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[ERROR] egov_pubcomment: e-Gov パブコメ取得失敗: " + r.error});
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].url, "https://public-comment.e-gov.go.jp/rss/pcm_list.xml");
    EXPECT_EQ(http.requests[0].timeout, std::chrono::seconds(20));
  }
}

}  // namespace
}  // namespace norta::sources

namespace norta::sources {
namespace {

// A long run of the label with no colon must give no contact. Once a colon is added, the contact
// starts after the first colon and its blank, and any later colons stay in the value.
TEST(EgovPubcommentBounds, ContactBlockIsFoundByItsFirstColon) {
  std::string no_colon;
  for (int i = 0; i < 20000; ++i) no_colon += "問合せ先";  // once quadratic for a pattern
  EXPECT_EQ(detail::egov_fields(no_colon).contact, "");
  EXPECT_EQ(detail::egov_fields(no_colon + ":　消費者庁 取引対策課").contact,
            "消費者庁 取引対策課");
  EXPECT_EQ(detail::egov_fields("問合せ先（担当）：金融庁：企画課").contact, "金融庁：企画課");
  EXPECT_EQ(detail::egov_fields("問合せ先：").contact, "");
}

// Builds a feed of EGOV_MAX_ITEMS + 3 items inline. The parser keeps the first EGOV_MAX_ITEMS in
// order and logs one line. The log check hardcodes 503 and 500, so it matches only while the cap
// is 500.
TEST(EgovPubcomment, AFeedPastTheCapIsCutAndLogged) {
  std::string feed =
      "<?xml version='1.0'?><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
      "xmlns='http://purl.org/rss/1.0/'>";
  for (std::size_t i = 0; i < EGOV_MAX_ITEMS + 3; ++i) {
    feed += "<item><title>案件" + std::to_string(i) + "</title><link>https://e.example/" +
            std::to_string(i) + "</link></item>";
  }
  feed += "</rdf:RDF>";
  norta::testing::CapturedLog log;
  const FetchResult r = parse_egov_feed(feed);
  ASSERT_EQ(r.error, "");
  // ASSERT because back() below needs a non-empty vector. The last kept title has index
  // EGOV_MAX_ITEMS - 1, so the head of the feed is kept and the tail dropped.
  ASSERT_EQ(r.items.size(), EGOV_MAX_ITEMS);
  EXPECT_EQ(r.items.back().title, "案件" + std::to_string(EGOV_MAX_ITEMS - 1));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("503 件が上限 500 件"), std::string::npos) << log.lines()[0];
}

}  // namespace
}  // namespace norta::sources

namespace norta::sources {
namespace {

// The deadline line as the portal writes it: its times, full-width digits, a weekday, a note
// after the time; a call without the line or with no date in it has no deadline.
TEST(EgovPubcomment, DeadlineOfEveryCall) {
  const auto items = by_title(parse_egov_feed(norta::testing::fixture_bytes("egov_deadlines.xml")));
  const std::map<std::string, std::optional<std::string>> expected = {
      {"締切 23時59分", "2026-06-20T23:59:00"},
      {"締切 0時", "2026-07-01T00:00:00"},
      {"締切 10時", "2026-06-22T10:00:00"},
      {"締切 17時 必着", "2026-06-30T17:00:00"},
      {"締切 全角数字", "2026-06-25T23:59:00"},
      {"締切 年月日", "2026-07-03T17:00:00"},
      {"締切行なし", std::nullopt},
      {"締切が読めない", ""},  // empty, unlike none: the call has a deadline no one could read
  };
  // Every fixture item needs an entry here, and at() throws if an expected title is missing from
  // the items.
  ASSERT_EQ(items.size(), expected.size());
  for (const auto& [title, deadline] : expected) {
    EXPECT_EQ(items.at(title).deadline, deadline) << title;
  }
  // The summary keeps the line as written.
  EXPECT_EQ(items.at("締切 17時 必着").summary,
            "所管：経済産業省\u3000締切：2026/06/30 17:00（必着）\u3000分野：産業振興");
}

// Wraps one item in a minimal RSS 1.0 envelope. Both link and description are spliced in raw, so
// callers pass escaped markup such as &lt;br&gt;, and character references in the link are decoded
// by the XML parser.
std::string one_call_feed(const std::string& link, const std::string& description) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">
<item><title>案</title><link>)" +
         link + "</link><description>" + description + "</description></item></rdf:RDF>";
}

// 令和8年 is read as 2026 and 午後5時 as 17:00, with the weekday ignored. An hour of 25 cannot be read:
// the deadline is empty, the summary keeps the raw text, and one WARNING line names that text and
// the item URL.
TEST(EgovPubcomment, UnreadableDeadlineIsLoggedAndEraDatesAreRead) {
  norta::testing::CapturedLog log;
  FetchResult r = parse_egov_feed(one_call_feed(
      "https://e-gov.example/pcm?id=1", "受付締切日時：令和8年12月20日（日）午後5時&lt;br&gt;"));
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].deadline, "2026-12-20T17:00:00");
  r = parse_egov_feed(
      one_call_feed("https://e-gov.example/pcm?id=2", "受付締切日時：2026/12/20 25:00&lt;br&gt;"));
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].deadline, "");
  EXPECT_EQ(r.items[0].summary, "所管：e-Govパブリックコメント\u3000締切：2026/12/20 25:00");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "[WARNING] egov_pubcomment: e-Gov パブコメ: 締切を読み取れませんでした: "
                "2026/12/20 25:00 url=https://e-gov.example/pcm?id=2"});
}

// A link is cleaned as a browser reads it; each field of the description is cut before the
// summary is built on it.
TEST(EgovPubcomment, LinkIsCleanedAndFieldsAreCut) {
  // A one-million-character value in each field shows that fields are cut to EGOV_MAX_FIELD_CHARS
  // before the summary is built. 所管 takes the 15-character fallback from the cut contact.
  const std::string long_line(1'000'000, 'x');
  const FetchResult r =
      parse_egov_feed(one_call_feed("https://e-gov.example/pcm?id=3&#13;&#10;BEGIN:VALARM &#9;x",
                                    "受付締切日時：" + long_line + "&lt;br&gt;カテゴリー：" +
                                        long_line + "&lt;br&gt;問合せ先：" + long_line));
  ASSERT_EQ(r.items.size(), 1u);
  // The decoded CR, LF and tab are removed and the space becomes %20. external_id is still 3, read
  // from the digits that start the id value.
  EXPECT_EQ(r.items[0].url, "https://e-gov.example/pcm?id=3BEGIN:VALARM%20x");
  EXPECT_EQ(r.items[0].external_id, "3");
  const std::string cut(EGOV_MAX_FIELD_CHARS, 'x');
  EXPECT_EQ(r.items[0].category, cut);
  EXPECT_EQ(r.items[0].summary,
            "所管：" + cut.substr(0, 15) + "\u3000締切：" + cut + "\u3000分野：" + cut);
}

}  // namespace
}  // namespace norta::sources
