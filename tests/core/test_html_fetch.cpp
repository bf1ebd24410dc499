/*
 * Tests fetch_html, which requests a page through an HTTP client and returns an HtmlPage holding
 * either decoded text or an error string. A loopback server serving fixtures checks charset
 * handling and the request headers sent. ScriptedHttpClient replays one canned response and
 * records each request, which lets the tests check timeouts and the error text for each failure
 * kind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "services/sources/html_source.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/scripted_http_client.h"

namespace norta::sources {
namespace {

using namespace std::chrono_literals;
using norta::testing::LoopbackServer;
using norta::testing::ScriptedHttpClient;

// Every path serves the same notice in one encoding, with the charset declared, left out, given as
// Latin-1 or unknown. Each one must still decode to the same sentence and the same 12 entries, so
// a wrong charset choice shows up as a failed match.
TEST(FetchHtml, SendsTheBrowserHeadersAndDecodesByTheServedCharset) {
  LoopbackServer server;
  server.serve_fixture("/sjis", "notice_shift_jis.html", "text/html; charset=Shift_JIS");
  server.serve_fixture("/sjis-undeclared", "notice_shift_jis.html", "text/html");
  server.serve_fixture("/sjis-latin1", "notice_shift_jis.html", "text/html; charset=ISO-8859-1");
  server.serve_fixture("/euc", "notice_euc_jp.html", "text/html; charset=EUC-JP");
  server.serve_fixture("/euc-undeclared", "notice_euc_jp.html", "text/html");
  server.serve_fixture("/utf8-undeclared", "notice_utf8.html", "text/html");
  server.serve_fixture("/utf8-unknown", "notice_utf8.html", "text/html; charset=x-martian");
  server.start();
  net::CurlHttpClient http;

  for (const char* path : {"/sjis", "/sjis-undeclared", "/sjis-latin1", "/euc", "/euc-undeclared",
                           "/utf8-undeclared", "/utf8-unknown"}) {
    const HtmlPage page = fetch_html(http, server.url(path));
    ASSERT_EQ(page.error, "") << path;
    EXPECT_NE(page.text.find("消費者庁から事業者・消費者の皆様へのお知らせです。"),
              std::string::npos)
        << path;
    // Entries are resolved against the server's origin, so entry 11's address points back at the
    // loopback server.
    const auto entries = extract_candidates(page.text, server.origin());
    ASSERT_EQ(entries.size(), 12u) << path;
    EXPECT_EQ(entries[11].title, "公益通報者保護法に関するＱ＆Ａを掲載しました（第12報）");
    EXPECT_EQ(entries[11].url, server.url("/notice/entry/045211/"));
  }
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  // The header values are compared as exact strings, the full browser-like User-Agent included.
  EXPECT_EQ(requests[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/124.0.0.0 Safari/537.36 QuorvixDariv/0.45");
  EXPECT_EQ(requests[0].header("Accept"), "text/html,application/xhtml+xml,*/*");
  EXPECT_EQ(requests[0].header("Accept-Language"), "ja,en;q=0.7");
}

// Left out, the timeout is 25 seconds; given as 7, it becomes 7 seconds. The scripted client
// answers both calls with the same success.
TEST(FetchHtml, UsesTheGivenTimeOutForConnectingAndEachRead) {
  ScriptedHttpClient http(testing::success("<p>x</p>"));
  fetch_html(http, "https://www.example.go.jp/");
  fetch_html(http, "https://www.example.go.jp/", 7);
  ASSERT_EQ(http.requests.size(), 2u);
  EXPECT_EQ(http.requests[0].timeout, 25s);
  EXPECT_EQ(http.requests[1].timeout, 7s);
}

// Both timeout kinds give one text. Connection failures keep the underlying message after a
// prefix, a status failure gives its message unchanged, and other failures are prefixed and
// labelled RequestError. In every case the page text is empty.
TEST(FetchHtml, TurnsEachFailureIntoItsErrorText) {
  using net::FailureKind;
  struct Case {
    net::HttpResponse response;
    const char* expected;
  };
  const Case cases[] = {
      {testing::failure(FailureKind::connect_timeout, "Connection timed out"), "HTMLタイムアウト"},
      {testing::failure(FailureKind::read_timeout, "Read timed out"), "HTMLタイムアウト"},
      {testing::failure(FailureKind::connection, "getaddrinfo failed: www.example.go.jp"),
       "HTML接続エラー: getaddrinfo failed: www.example.go.jp"},
      {testing::failure(FailureKind::http_status, "HTTP 404", 404), "HTTP 404"},
      {testing::failure(FailureKind::other, "body over the size cap"),
       "HTML取得エラー: RequestError: body over the size cap"},
  };
  for (const auto& c : cases) {
    ScriptedHttpClient http(c.response);
    const HtmlPage page = fetch_html(http, "https://www.example.go.jp/");
    EXPECT_EQ(page.error, c.expected);
    EXPECT_EQ(page.text, "");
  }
}

// With the real client, a 403 reports only the status and not the served body. A port with nothing
// listening gives a connection error.
TEST(FetchHtml, ReportsStatusAndRefusalFromARealServer) {
  LoopbackServer server;
  server.serve("/gone", "<h1>Forbidden</h1>", "text/html", 403);
  server.start();
  net::CurlHttpClient http;
  EXPECT_EQ(fetch_html(http, server.url("/gone")).error, "HTTP 403");
  const std::string refused =
      fetch_html(http, "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/").error;
  // rfind with position 0 matches only at the start, so this checks the prefix while letting the
  // system message after it vary.
  EXPECT_EQ(refused.rfind("HTML接続エラー: ", 0), 0u) << refused;
}

}  // namespace
}  // namespace norta::sources
