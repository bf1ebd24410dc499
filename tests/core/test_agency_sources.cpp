/*
 * Tests the agency page readers. Each adapter fetches a list page through an HttpClient, turns
 * dated links into SourceItems with source, category, summary and an external id taken from the
 * address, and reports failures as error texts and log lines. Most cases script the client with
 * fixture bytes per address and read back which addresses were asked for; some serve fixtures from
 * a loopback server over a real curl client. The two-candidate readers fall back from a first page
 * to a second and join both failures. A second namespace checks that catalogue entries alone drive
 * dispatch, sites and switches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/adapter_table.h"
#include "services/catalogue.h"
#include "services/error_messages.h"
#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/scripted_http_client.h"

namespace norta::sources {
namespace {

using net::FailureKind;
using testing::CapturedLog;
using testing::failure;
using testing::fixture_bytes;
using testing::ScriptedHttpClient;
using testing::success;

using Adapter = FetchResult (*)(net::HttpClient&, const Sites&, int);

// One row per single-page reader: the page it asks for, the fixture served there, the logger name
// and tag in its success line, the item limit passed in, and what the page must yield.
struct SinglePageCase {
  const char* name;
  Adapter adapter;
  const char* page_url;
  const char* fixture;
  const char* logger;
  const char* log_tag;
  int max_items;
  // What the page gives: the count, then the first and last items.
  std::size_t count;
  const char* first_title;
  const char* first_url;
  const char* first_date;
  const char* last_title;
  const char* last_url;
  const char* source;
  const char* category;
};

// Counts are taken after the domain test, which runs after the limit, so a count can fall below
// max_items.
const SinglePageCase SINGLE_PAGE_CASES[] = {
    // Entries with law label, kind label and era date; /en/ links, links outside the include
    // patterns and the excluded menu page give nothing, "#top" is passed over.
    {"jftc", &fetch_jftc_items, "https://www.jftc.go.jp/", "jftc_top.html", "jftc_source", "JFTC",
     30, 5, "株式会社ノルタ商事に対する排除措置命令等について",
     "https://www.jftc.go.jp/houdou/pressrelease/2026/may/260519_dk01.html", "2026-05-19",
     "価格転嫁円滑化に関する調査結果の公表",
     "https://www.jftc.go.jp/toriteki/kakakutenka/260511.html", "公正取引委員会", "取引規制"},
    // Era date first; the PDF link's entry takes its title from the text; the link to another
    // government site is dropped; a link with a fragment is never chosen.
    {"ppc", &fetch_ppc_items, "https://www.ppc.go.jp/", "ppc_top.html", "ppc_source", "PPC", 30, 3,
     "個人データの漏えい等事案に関する指導について",
     "https://www.ppc.go.jp/news/press/2026/260520kouhyou/", "2026-05-20",
     "資料 個人情報保護法ガイドライン（通則編）の一部改正案を公表しました PDF",
     "https://www.ppc.go.jp/files/pdf/260518_guideline.pdf", "個人情報保護委員会",
     "個人情報・情報管理"},
    {"caa", &fetch_caa_items, "https://www.caa.go.jp/notice/archive/", "caa_notice_archive.html",
     "caa_source", "消費者庁", 30, 5, "景品表示法に基づく措置命令について（株式会社ノルタ食品）",
     "https://www.caa.go.jp/notice/entry/045201/", "2026-05-20",
     "公益通報者保護制度に関する実態調査の結果",
     "https://www.caa.go.jp/policies/policy/consumer_partnerships/"
     "whisleblower_protection_system/260516/",
     "消費者庁", "取引規制・消費者法"},
    // The first 30 entries: the fifth links to /EN/ only and is no entry, so the 31st is in;
    // the eleventh leads to e-Gov and is dropped after the limit.
    {"moj", &fetch_moj_items, "https://www.moj.go.jp/list_info.html", "moj_list_info.html",
     "moj_source", "MOJ", 30, 29, "民法（債権関係）の見直しに関する中間試案の公表",
     "https://www.moj.go.jp/MINJI/minji01_00001.html", "2026-05-28",
     "成年後見制度の見直しに関する中間試案の公表", "https://www.moj.go.jp/MINJI/minji04_00031.html",
     "法務省", "企業法務"},
    {"nta", &fetch_nta_items, "https://www.nta.go.jp/information/news/index.htm",
     "nta_news_index.htm", "nta_source", "NTA", 50, 50, "インボイス制度に関するお知らせ",
     "https://www.nta.go.jp/information/release/kokuzeicho/2026/001/index.htm", "2026-05-25",
     "法人税基本通達等の一部改正について（法令解釈通達）",
     "https://www.nta.go.jp/information/release/kokuzeicho/2025/050/index.htm", "国税庁",
     "税務・会計"},
};

TEST(SinglePageAgencies, ReadTheirListPages) {
  for (const auto& c : SINGLE_PAGE_CASES) {
    // Names the reader in any failure reported from this iteration.
    SCOPED_TRACE(c.name);
    CapturedLog log;
    ScriptedHttpClient http;
    http.on(c.page_url, success(fixture_bytes(c.fixture)));
    // Called with the default sites, so the page addresses in the table are the default origins.
    const FetchResult r = c.adapter(http, default_sites(), c.max_items);
    EXPECT_EQ(r.error, "");
    // Single-page readers make exactly one request.
    EXPECT_EQ(http.urls(), std::vector<std::string>{c.page_url});
    ASSERT_EQ(r.items.size(), c.count);
    EXPECT_EQ(r.items.front().title, c.first_title);
    EXPECT_EQ(r.items.front().url, c.first_url);
    EXPECT_EQ(r.items.front().published_date, c.first_date);
    EXPECT_EQ(r.items.back().title, c.last_title);
    EXPECT_EQ(r.items.back().url, c.last_url);
    for (const SourceItem& item : r.items) {
      EXPECT_EQ(item.source, c.source);
      EXPECT_EQ(item.category, c.category);
      EXPECT_EQ(item.source_type, "省庁HTML");
      // The external id must be what ext_id_from_url gives for the item's own address; that rule
      // is tested on its own further down.
      EXPECT_EQ(item.external_id, agency::ext_id_from_url(item.url));
      // Each summary names the source followed by the possessive particle.
      EXPECT_NE(item.summary.find(std::string(c.source) + "の"), std::string::npos);
      // Published dates come out as ten characters, including those read from era dates.
      EXPECT_EQ(item.published_date.size(), 10u);
    }
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // The success line is the last log line and carries the item count and the page address.
    EXPECT_EQ(lines.back(), std::string("[INFO] ") + c.logger + ": " + c.log_tag +
                                ": HTML取得成功 " + std::to_string(c.count) +
                                "件 url=" + c.page_url);
  }
}

TEST(SinglePageAgencies, SummaryIsTheTitleSentenceAndTheAdvice) {
  ScriptedHttpClient http;
  http.on("https://www.jftc.go.jp/", success(fixture_bytes("jftc_top.html")));
  http.on("https://www.ppc.go.jp/", success(fixture_bytes("ppc_top.html")));
  const FetchResult jftc = fetch_jftc_items(http, default_sites());
  ASSERT_FALSE(jftc.items.empty());
  // A summary is the title turned into a sentence, then the source's own sentence and its advice;
  // the exact wording is pinned here for two readers.
  EXPECT_EQ(jftc.items[0].summary,
            "株式会社ノルタ商事に対する排除措置命令等についての公表情報です。"
            "公正取引委員会の報道発表です。独占禁止法・下請法・フリーランス法・価格転嫁等への影響"
            "を確認してください。");
  const FetchResult ppc = fetch_ppc_items(http, default_sites());
  ASSERT_GE(ppc.items.size(), 2u);
  EXPECT_EQ(ppc.items[1].summary,
            "「第320回個人情報保護委員会」に関する公表情報です。個人情報保護委員会の公表情報です。"
            "個人情報保護法・ガイドライン・漏えい対応等への影響を確認してください。");
  // By the table test's rule, this is the last path segment of the item's address.
  EXPECT_EQ(ppc.items[1].external_id, "20260519");
}

TEST(SinglePageAgencies, MinistryOfJusticeExcludesUpperCaseEnOnly) {
  ScriptedHttpClient http;
  http.on("https://www.moj.go.jp/list_info.html", success(fixture_bytes("moj_list_info.html")));
  // A limit of 10 leaves 9 items, because the e-Gov entry among the ten is dropped after the
  // limit.
  const FetchResult r = fetch_moj_items(http, default_sites(), 10);
  ASSERT_EQ(r.items.size(), 9u);  // ten entries, one of which leads to e-Gov
  std::vector<std::string> urls;
  for (const auto& item : r.items) urls.push_back(item.url);
  // A lower-case /en/ address is kept; only upper-case /EN/ is excluded.
  EXPECT_NE(std::find(urls.begin(), urls.end(), "https://www.moj.go.jp/en/content/000007.html"),
            urls.end());
  for (const auto& url : urls) EXPECT_EQ(url.find("/EN/"), std::string::npos) << url;
  // Index 4 holds the entry after the excluded one, since the excluded link never counted as an
  // entry.
  EXPECT_EQ(urls[4], "https://www.moj.go.jp/MINJI/minji06_00006.html");  // the /EN/ entry is gone
}

TEST(SinglePageAgencies, DomainTestDropsEntriesAfterTheLimit) {
  ScriptedHttpClient http;
  http.on("https://www.caa.go.jp/notice/archive/",
          success(fixture_bytes("caa_notice_archive.html")));
  // The limit of 3 is applied first and the domain test then removes one, so no later entry takes
  // its place.
  const FetchResult r = fetch_caa_items(http, default_sites(), 3);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.items.size(), 2u);  // the second of the first three links to the Cabinet Office
  EXPECT_EQ(r.items[0].external_id, "045201");
  EXPECT_EQ(r.items[1].external_id, "045199");
}

TEST(SinglePageAgencies, DomainTestComparesTheParsedHost) {
  // A share button names the agency's page in its query; a user name can hold the agency's
  // host in front of another one. Both lead elsewhere and are dropped; a line break inside a
  // link is no part of it.
  const std::string page =
      "<html><body><ul>"
      "<li>2026年5月20日 <a href=\"https://evil.example/share?u=https://www.caa.go.jp/p.html\">"
      "共有する記事のタイトル</a></li>"
      "<li>2026年5月19日 <a href=\"http://www.caa.go.jp@evil.example/c.html\">"
      "偽の記事のタイトルです</a></li>"
      "<li>2026年5月18日 <a href=\"https://evil.example/www.caa.go.jp/x.html\">"
      "別サイトの記事タイトル</a></li>"
      "<li>2026年5月17日 <a href=\"/notice/entry/&#13;&#10;045300/\">本物の記事のタイトル</a></li>"
      "<li>2026年5月16日 <a href=\"https://WWW.CAA.GO.JP/notice/entry/045299/\">"
      "大文字のホストの記事</a></li>"
      "</ul></body></html>";
  ScriptedHttpClient http;
  http.on("https://www.caa.go.jp/notice/archive/", success(page));
  // Only the host parsed from each link is compared. A query, a user part or a path holding the
  // agency's host does not pass, the encoded line break is removed from the address, and an
  // upper-case host passes and is kept as written.
  const FetchResult r = fetch_caa_items(http, default_sites(), 30);
  EXPECT_EQ(r.error, "");
  std::vector<std::string> urls;
  for (const auto& item : r.items) urls.push_back(item.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"https://www.caa.go.jp/notice/entry/045300/",
                                            "https://WWW.CAA.GO.JP/notice/entry/045299/"}));
}

TEST(SinglePageAgencies, FailuresGiveTheirTextsAndLogLines) {
  struct Case {
    net::HttpResponse response;
    const char* error;
    const char* log_line;  // empty: no line
  };
  // A status failure keeps its own text, while a read timeout and a connection error are
  // rewritten. A page with no entries is an error with no log line; a page whose entries all lead
  // elsewhere is a success with zero items.
  const Case cases[] = {
      {failure(FailureKind::http_status, "HTTP 403", 403), "HTTP 403",
       "[ERROR] nta_source: NTA HTML取得失敗: HTTP 403"},
      {failure(FailureKind::read_timeout, "Read timed out"), "HTMLタイムアウト",
       "[ERROR] nta_source: NTA HTML取得失敗: HTMLタイムアウト"},
      {failure(FailureKind::connection, "getaddrinfo failed"), "HTML接続エラー: getaddrinfo failed",
       "[ERROR] nta_source: NTA HTML取得失敗: HTML接続エラー: getaddrinfo failed"},
      {success(fixture_bytes("agency_navigation_only.html")),
       "HTMLからニュース項目を抽出できず（構造変更の可能性）", ""},
      // Every entry leads elsewhere: nothing, and no failure either.
      {success(fixture_bytes("agency_external_only.html")), "",
       "[INFO] nta_source: NTA: HTML取得成功 0件 url=https://www.nta.go.jp/information/news/"
       "index.htm"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    ScriptedHttpClient http;
    http.on("https://www.nta.go.jp/information/news/index.htm", c.response);
    const FetchResult r = fetch_nta_items(http, default_sites());
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(r.error, c.error);
    const auto lines = log.lines();
    // An empty log_line, tested by its first character, means no line is expected.
    if (*c.log_line) {
      ASSERT_EQ(lines.size(), 1u) << c.error;
      EXPECT_EQ(lines[0], c.log_line);
    } else {
      EXPECT_TRUE(lines.empty()) << c.error;
    }
  }
}

TEST(SinglePageAgencies, ServedOverHttpWithTheSitesTable) {
  testing::LoopbackServer server;
  server.serve_fixture("/", "ppc_top.html", "text/html; charset=UTF-8");
  server.start();
  net::CurlHttpClient http;
  // sites_all_at points every origin at the server, so relative links resolve to the server's
  // address, as the first item shows.
  const FetchResult r = fetch_ppc_items(http, sites_all_at(server.origin()));
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[0].url, server.url("/news/press/2026/260520kouhyou/"));
}

TEST(AgencyRules, ExternalIdIsTheLastPathSegment) {
  const std::string seventy(70, 'a');
  struct Case {
    std::string url;
    std::string expected;
  } cases[] = {
      {"https://www.caa.go.jp/notice/entry/abc123/", "abc123"},
      {"https://www.caa.go.jp/notice/list?id=5", "list?id=5"},
      {"https://www.caa.go.jp/n/" + seventy, std::string(60, 'a')},
      {"https://www.caa.go.jp/n/a.html#part", "a.html#part"},
      {"", ""},
      {"////", "////"},
  };
  // The id is the last path segment, ignoring one trailing slash. It keeps any query and fragment
  // and is cut to 60 characters (70 in, 60 out); an empty or all-slash address comes back
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(agency::ext_id_from_url(c.url), c.expected) << c.url;
}

TEST(AgencyRules, DomainIsTheHostLessItsFirstLabel) {
  EXPECT_EQ(agency::domain_of_origin("https://www.jftc.go.jp"), "jftc.go.jp");
  EXPECT_EQ(agency::domain_of_origin("https://www.chusho.meti.go.jp/"), "chusho.meti.go.jp");
  // A numeric host also loses its first dot-separated label, and the port is dropped; a one-label
  // host stays whole.
  EXPECT_EQ(agency::domain_of_origin("http://127.0.0.1:8080"), "0.0.1");
  EXPECT_EQ(agency::domain_of_origin("http://localhost:8080"), "localhost");
}

// ---- the two-candidate adapters ----

const std::string ENECHO_FIRST = "https://www.enecho.meti.go.jp/news/";
// The fallback page, asked for only when the first candidate fails.
const std::string ENECHO_SECOND = "https://www.enecho.meti.go.jp/notice/news_release/";

TEST(TwoCandidateAgencies, SecondPageStandsInForAFirstThatTimesOut) {
  CapturedLog log;
  ScriptedHttpClient http;
  // A connect timeout is reported with the same timeout text as a read timeout, as the warning
  // line shows.
  http.on(ENECHO_FIRST, failure(FailureKind::connect_timeout, "Connection timed out"));
  http.on(ENECHO_SECOND, success(fixture_bytes("enecho_news.html")));
  const FetchResult r = fetch_enecho_items(http, default_sites());
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.items.size(), 2u);
  // The PDF link is passed over for the page beside it; the ministry's own site passes the
  // domain test, the grid operator's does not.
  EXPECT_EQ(r.items[0].url,
            "https://www.enecho.meti.go.jp/category/saving_and_new/saiene/260520_fip.html");
  // The title is taken from the page link chosen over the PDF.
  EXPECT_EQ(r.items[0].title, "FIP制度の運用見直しについて");
  EXPECT_EQ(r.items[1].url, "https://www.meti.go.jp/press/2026/05/20260519005/20260519005.html");
  EXPECT_EQ(r.items[1].source, "資源エネルギー庁");
  EXPECT_EQ(r.items[1].category, "再エネ・電力");
  EXPECT_NE(r.items[1].summary.find("資源エネルギー庁の公表情報です。再エネ・電気事業法"),
            std::string::npos);
  // First a warning for the failed first candidate, then an info line for the second one with its
  // count.
  EXPECT_EQ(
      log.lines(),
      (std::vector<std::string>{
          "[WARNING] enecho_source: 資源エネルギー庁: 第一候補失敗（HTMLタイムアウト）→ 第二候補へ",
          "[INFO] enecho_source: 資源エネルギー庁: 第二候補成功 2件 url=" + ENECHO_SECOND}));
}

TEST(TwoCandidateAgencies, FirstPageWithOneItemIsEnough) {
  CapturedLog log;
  ScriptedHttpClient http;
  // One dated link on the first page is enough, so the second page is never asked for.
  http.on(ENECHO_FIRST,
          success("<ul><li>2026年5月20日 <a href='/news/1.html'>お知らせ本文</a></li></ul>"));
  const FetchResult r = fetch_enecho_items(http, default_sites());
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].url, "https://www.enecho.meti.go.jp/news/1.html");
  EXPECT_EQ(http.urls(), std::vector<std::string>{ENECHO_FIRST});
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "[INFO] enecho_source: 資源エネルギー庁: 第一候補成功 1件 url=" + ENECHO_FIRST});
}

TEST(TwoCandidateAgencies, BothFailingJoinTheirTexts) {
  struct Case {
    net::HttpResponse first;
    net::HttpResponse second;
    const char* expected;
  };
  // Here a page with only outside links fails as items=0. The single-page readers report such a
  // page as a success with no items.
  const std::string no_entries = "HTMLからニュース項目を抽出できず（構造変更の可能性）";
  const Case cases[] = {
      {success(fixture_bytes("agency_external_only.html")),
       failure(FailureKind::http_status, "HTTP 404", 404),
       "第一候補失敗(items=0) / 第二候補失敗(HTTP 404)"},
      {success(fixture_bytes("agency_navigation_only.html")),
       success(fixture_bytes("agency_navigation_only.html")),
       "第一候補失敗(HTMLからニュース項目を抽出できず（構造変更の可能性）) / "
       "第二候補失敗(HTMLからニュース項目を抽出できず（構造変更の可能性）)"},
      {failure(FailureKind::read_timeout, "Read timed out"),
       success(fixture_bytes("agency_external_only.html")),
       "第一候補失敗(HTMLタイムアウト) / 第二候補失敗(items=0)"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    ScriptedHttpClient http;
    // on returns the client, so registrations chain.
    http.on(ENECHO_FIRST, c.first).on(ENECHO_SECOND, c.second);
    const FetchResult r = fetch_enecho_items(http, default_sites());
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(r.error, c.expected);
    // When the first candidate fails, the second is always asked.
    EXPECT_EQ(http.urls(), (std::vector<std::string>{ENECHO_FIRST, ENECHO_SECOND}));
    const auto lines = log.lines();
    // The warning for the first failure comes first, then the error line with the joined texts.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string("[ERROR] enecho_source: 資源エネルギー庁: 両候補とも失敗 — ") +
                            c.expected);
  }
}

TEST(TwoCandidateAgencies, SmallAndMediumEnterpriseAgencyFallsBackToItsTopPage) {
  CapturedLog log;
  ScriptedHttpClient http;
  // Only the top page is scripted; the first candidate, the news page, shows up as HTTP 404 in the
  // log.
  http.on("https://www.chusho.meti.go.jp/",
          success("<li>令和8年5月19日 <a href='/keiei/torihiki/260519.html'>価格交渉促進月間の結果"
                  "</a></li><li>令和8年5月18日 <a href='/koukai/260518.pdf'>資料</a></li>"));
  const FetchResult r = fetch_sme_items(http, default_sites());
  EXPECT_EQ(r.error, "");
  // The PDF link is dropped, leaving the one era-dated page.
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].url, "https://www.chusho.meti.go.jp/keiei/torihiki/260519.html");
  EXPECT_EQ(r.items[0].source, "中小企業庁");
  EXPECT_EQ(r.items[0].category, "取引規制");
  // The external id is the last path segment, extension included.
  EXPECT_EQ(r.items[0].external_id, "260519.html");
  EXPECT_EQ(http.urls(), (std::vector<std::string>{"https://www.chusho.meti.go.jp/news/",
                                                   "https://www.chusho.meti.go.jp/"}));
  EXPECT_EQ(
      log.lines(),
      (std::vector<std::string>{
          "[WARNING] sme_source: 中小企業庁: 第一候補失敗（HTTP 404）→ 第二候補へ",
          "[INFO] sme_source: 中小企業庁: 第二候補成功 1件 url=https://www.chusho.meti.go.jp/"}));
}

}  // namespace
}  // namespace norta::sources

namespace norta::services {
namespace {

// A source the program does not know yet, described by one catalogue entry and nothing else:
// its dispatch, site, page and rules all come from the entry.
TEST(Catalogue, ANewEntryOfAKnownReaderNeedsNoCode) {
  testing::LoopbackServer server;
  server.serve_fixture("/notices/", "ppc_top.html", "text/html; charset=UTF-8");
  server.start();

  // Starts from the ppc entry so the new source uses the same page reader, then gives it its own
  // id, name, kind, category, path, domain site and advice.
  SourceEntry entry = catalogue_entry("ppc");
  entry.id = "newbody";
  entry.name = "新設委員会";
  entry.kind = "newbody";
  entry.category = "新分野";
  entry.paths = {"/notices/"};
  entry.domain_site = "newbody";
  entry.advice = "新設委員会の公表情報です。";
  sources::Sites sites;
  // Only the new id gets an origin, and it points at the loopback server.
  sites.origins["newbody"] = server.origin();

  // The table is keyed by kind, so adapters_for must build an entry for the new kind from the
  // catalogue entry alone.
  const AdapterTable adapters = adapters_for({entry});
  ASSERT_EQ(adapters.count("newbody"), 1u);
  net::CurlHttpClient http;
  // A limit of 2 caps the three items the fixture yields.
  const AdapterOutput out = adapters.at("newbody")(entry, 2, http, sites);
  EXPECT_EQ(out.error, "");
  ASSERT_EQ(out.items.size(), 2u);
  for (const sources::SourceItem& item : out.items) {
    EXPECT_EQ(item.source, "新設委員会");
    EXPECT_EQ(item.category, "新分野");
    EXPECT_NE(item.summary.find("新設委員会の公表情報です。"), std::string::npos) << item.summary;
    // rfind from position 0 tests that the address starts with the server origin.
    EXPECT_EQ(item.url.rfind(server.origin(), 0), 0u) << item.url;
  }
}

// Everything the program derives from the catalogue agrees with it.
TEST(Catalogue, DispatchSitesSwitchesAndShortNamesComeFromTheEntries) {
  const AdapterTable adapters = default_adapters();
  const sources::Sites sites = sources::default_sites();
  std::set<std::string> off;
  // Checks every catalogue entry against the default adapters and sites.
  for (const SourceEntry& entry : SOURCES) {
    SCOPED_TRACE(entry.id);
    EXPECT_EQ(adapters.count(entry.kind), 1u);
    EXPECT_EQ(sites.origin(entry.id), entry.origin);
    // rfind at 0 is a prefix test: each default origin must use https.
    EXPECT_EQ(entry.origin.rfind("https://", 0), 0u);
    EXPECT_EQ(short_source_name(entry.name), entry.short_name);
    if (!entry.default_on) off.insert(entry.id);
  }
  // Exactly these three sources are off by default, and DEFAULT_OFF_SOURCES must hold the same
  // set.
  EXPECT_EQ(off, (std::set<std::string>{"meti", "enecho", "sme"}));
  EXPECT_EQ(DEFAULT_OFF_SOURCES, off);
  // An unknown id throws instead of returning an empty entry.
  EXPECT_THROW(catalogue_entry("nosuch"), std::out_of_range);
}

}  // namespace
}  // namespace norta::services
