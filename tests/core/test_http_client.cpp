#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <curl/curl.h>

#include "net/curl_failure.h"
#include "net/http_client.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace norta::net {
namespace {

using namespace std::chrono_literals;
using norta::testing::LoopbackServer;
using norta::testing::ScopedEnv;
using norta::testing::test_data;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

HttpResponse fetch(const std::string& url, std::chrono::milliseconds timeout = 5s,
                   const std::atomic<bool>* cancel = nullptr) {
  CurlHttpClient client(cancel);
  HttpRequest req;
  req.url = url;
  req.timeout = timeout;
  return client.get(req);
}

TEST(HttpClient, SendsHeadersAndReportsStatusTypeAndCharset) {
  LoopbackServer server;
  server.serve("/feed.xml", "<rss/>", "application/rss+xml; charset=\"Shift_JIS\"");
  server.serve("/plain", "x", "text/html");
  server.start();

  CurlHttpClient client;
  HttpRequest req;
  req.url = server.url("/feed.xml");
  req.headers = {{"User-Agent", "NortaTest/1.0"}, {"Accept-Language", "ja"}};
  const HttpResponse res = client.get(req);
  ASSERT_TRUE(res.ok()) << res.description;
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "<rss/>");
  EXPECT_EQ(res.content_type, "application/rss+xml; charset=\"Shift_JIS\"");
  EXPECT_EQ(res.charset, "Shift_JIS");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("User-Agent"), "NortaTest/1.0");
  EXPECT_EQ(server.requests()[0].header("Accept-Language"), "ja");
  EXPECT_NE(server.requests()[0].header("Accept-Encoding"), "");

  const HttpResponse plain = fetch(server.url("/plain"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.content_type, "text/html");
  EXPECT_EQ(plain.charset, "");  // no parameter, no guess
}

TEST(HttpClient, StatusOf400OrAboveIsAFailureNamingTheCode) {
  LoopbackServer server;
  server.serve("/gone", "not here", "text/plain", 404);
  server.serve("/busy", "later", "text/plain", 503);
  server.start();
  for (const auto& [path, code] : {std::pair{"/gone", 404L}, std::pair{"/busy", 503L}}) {
    const HttpResponse res = fetch(server.url(path));
    EXPECT_EQ(res.failure, FailureKind::http_status);
    EXPECT_EQ(res.status, code);
    EXPECT_EQ(res.description, "HTTP " + std::to_string(code));
    EXPECT_TRUE(res.body.empty());
  }
}

TEST(HttpClient, FollowsRedirectsButNotForever) {
  LoopbackServer server;
  server.get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new", 302);
  });
  server.serve("/new", "moved here", "text/plain");
  server.get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop", 302);
  });
  server.start();

  const HttpResponse moved = fetch(server.url("/old"));
  ASSERT_TRUE(moved.ok()) << moved.description;
  EXPECT_EQ(moved.body, "moved here");
  EXPECT_EQ(moved.effective_url, server.url("/new"));

  const HttpResponse loop = fetch(server.url("/loop"));
  EXPECT_EQ(loop.failure, FailureKind::other);
  EXPECT_NE(loop.description.find("redirect"), std::string::npos);
}

TEST(HttpClient, RedirectToAnotherSchemeIsRefused) {
  norta::testing::TempDir dir;
  std::ofstream(dir.path() / "secret.txt") << "local secret";
  LoopbackServer server;
  const std::string target = "file://" + (dir.path() / "secret.txt").string();
  server.get("/to-file", [target](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(target, 302);
  });
  server.start();
  const HttpResponse res = fetch(server.url("/to-file"));
  EXPECT_FALSE(res.ok());
  EXPECT_EQ(res.body.find("local secret"), std::string::npos);
}

TEST(HttpClient, UndoesGzipContentEncoding) {
  LoopbackServer server;
  const std::string gz = read_file(test_data("gzip_body.txt.gz"));
  server.get("/gz", [gz](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gz, "application/rss+xml");
  });
  server.start();
  const HttpResponse res = fetch(server.url("/gz"));
  ASSERT_TRUE(res.ok()) << res.description;
  EXPECT_EQ(res.body, read_file(test_data("gzip_body.txt")));
}

TEST(HttpClient, BodyOverTheCapEndsTheRequestAsOther) {
  LoopbackServer server;
  // Without a length up front the cap must be enforced while the body arrives.
  server.get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [](std::size_t, httplib::DataSink& sink) {
                                       static const std::string mib(1 << 20, 'x');
                                       return sink.write(mib.data(), mib.size());
                                     });
  });
  // With a declared length over the cap the request ends before the body is read.
  server.get("/declared", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(MAX_BODY_BYTES + 1, "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const std::string chunk(std::min<std::size_t>(length, 1 << 16), 'y');
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
  server.start();
  for (const char* path : {"/endless", "/declared"}) {
    const HttpResponse res = fetch(server.url(path));
    EXPECT_EQ(res.failure, FailureKind::other) << path;
    EXPECT_NE(res.description.find("32 MiB"), std::string::npos) << res.description;
    EXPECT_TRUE(res.body.empty());
  }
}

TEST(HttpClient, SilentServerIsAReadTimeout) {
  LoopbackServer server;
  server.get("/silent", [&server](const httplib::Request&, httplib::Response& res) {
    server.pause(30s);
    res.set_content("too late", "text/plain");
  });
  // Headers and the first bytes arrive, then the body stalls.
  server.get("/stalled", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain",
                                     [&server](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) return sink.write("<rss>", 5);
                                       server.pause(30s);
                                       return false;
                                     });
  });
  server.start();
  for (const char* path : {"/silent", "/stalled"}) {
    const HttpResponse res = fetch(server.url(path), 1s);
    EXPECT_EQ(res.failure, FailureKind::read_timeout) << path << ": " << res.description;
    EXPECT_NE(res.description.find("timed out"), std::string::npos);
  }
}

TEST(HttpClient, UnansweredConnectIsAConnectTimeout) {
  norta::testing::FullBacklogListener listener;
  const HttpResponse res = fetch(listener.origin() + "/feed", 500ms);
  EXPECT_EQ(res.failure, FailureKind::connect_timeout) << res.description;
  EXPECT_NE(res.description.find("timed out"), std::string::npos);
}

TEST(HttpClient, RefusedConnection) {
  const HttpResponse res =
      fetch("http://127.0.0.1:" + std::to_string(norta::testing::unused_port()) + "/x");
  EXPECT_EQ(res.failure, FailureKind::connection);
  EXPECT_NE(res.description.find("Connection refused"), std::string::npos) << res.description;
}

TEST(HttpClient, ResetConnectionNamesTheWindowsErrorNumber) {
  auto server = norta::testing::RawTcpServer::resetting();
  const HttpResponse res = fetch(server->origin() + "/x");
  EXPECT_EQ(res.failure, FailureKind::connection);
  EXPECT_NE(res.description.find("ConnectionResetError"), std::string::npos) << res.description;
  EXPECT_NE(res.description.find("10054"), std::string::npos);
}

TEST(HttpClient, UntrustedCertificateIsRefused) {
  LoopbackServer server(test_data("tls_selfsigned_cert.pem"), test_data("tls_selfsigned_key.pem"));
  server.serve("/feed", "secret", "text/plain");
  server.start();
  const HttpResponse res = fetch(server.url("/feed"));
  EXPECT_EQ(res.failure, FailureKind::connection);
  EXPECT_NE(res.description.find("SSL"), std::string::npos) << res.description;
  EXPECT_NE(res.description.find("certificate"), std::string::npos) << res.description;
  EXPECT_TRUE(res.body.empty());
}

TEST(HttpClient, CancelFlagEndsAStalledTransferPromptly) {
  LoopbackServer server;
  server.get("/slow", [&server](const httplib::Request&, httplib::Response& res) {
    server.pause(60s);
    res.set_content("late", "text/plain");
  });
  server.start();
  std::atomic<bool> cancel{false};
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse res = fetch(server.url("/slow"), 30s, &cancel);
  const auto took = std::chrono::steady_clock::now() - started;
  canceller.join();
  EXPECT_EQ(res.failure, FailureKind::other);
  EXPECT_EQ(res.description, "cancelled");
  EXPECT_LT(took, 5s);  // far below the 30-second time-out the request had

  // A flag set before the call means no request at all.
  const HttpResponse again = fetch(server.url("/slow"), 30s, &cancel);
  EXPECT_EQ(again.description, "cancelled");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, HonoursTheProxyOfTheEnvironment) {
  LoopbackServer proxy;
  proxy.get(R"(http://feeds\.example\.invalid/rss\.xml)",
            [](const httplib::Request&, httplib::Response& res) {
              res.set_content("via proxy", "text/plain");
            });
  proxy.start();
  HttpResponse res;
  {
    const ScopedEnv http_proxy("http_proxy", proxy.origin());
    const ScopedEnv no_proxy("no_proxy", std::nullopt);
    const ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    res = fetch("http://feeds.example.invalid/rss.xml");
  }
  ASSERT_TRUE(res.ok()) << res.description;
  EXPECT_EQ(res.body, "via proxy");
}

// The three proxy settings against a loopback proxy, with the environment naming that proxy too:
// the system setting follows the environment, "none" goes direct whatever it says, and the
// manual address is used although the environment exempts every host.
TEST(HttpClient, ProxySettingDecidesTheRoute) {
  LoopbackServer proxy;
  proxy.get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("via proxy", "text/plain");
  });
  proxy.start();
  LoopbackServer site;
  site.serve("/page", "direct", "text/plain");
  site.start();

  struct Case {
    const char* label;
    ProxySetting setting;
    const char* no_proxy;  // the environment's exemptions
    const char* body;
  };
  const Case cases[] = {
      {"system", {ProxyMode::system, ""}, "", "via proxy"},
      {"none", {ProxyMode::none, ""}, "", "direct"},
      {"manual", {ProxyMode::manual, proxy.origin()}, "*", "via proxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t seen_before = proxy.requests().size();
    HttpResponse res;
    {
      const ScopedEnv http_proxy("http_proxy", c.setting.mode == ProxyMode::manual
                                                   ? std::nullopt
                                                   : std::optional<std::string>(proxy.origin()));
      const ScopedEnv no_proxy("no_proxy", std::string(c.no_proxy));
      const ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
      CurlSettings settings;
      settings.proxy = c.setting;
      CurlHttpClient client(nullptr, settings);
      HttpRequest req;
      req.url = site.url("/page");
      req.timeout = 5s;
      res = client.get(req);
    }
    ASSERT_TRUE(res.ok()) << res.description;
    EXPECT_EQ(res.body, c.body);
    const bool through_proxy = std::string(c.body) == "via proxy";
    EXPECT_EQ(proxy.requests().size() - seen_before, through_proxy ? 1u : 0u);
    if (through_proxy) {
      EXPECT_EQ(proxy.requests().back().target, site.url("/page"));
    }
  }
}

TEST(ProxySettings, ManualAddressesAreCheckedAndNormalised) {
  struct Case {
    std::string_view input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"proxy.example.co.jp:8080", "http://proxy.example.co.jp:8080"},
      {"  HTTP://Proxy.Example.co.jp:3128/ ", "http://proxy.example.co.jp:3128"},
      {"https://proxy.example:443", "https://proxy.example:443"},
      {"http://10.0.0.1", std::nullopt},  // no port: it must be given, not guessed
      {"http://[fd00::1]:8080", "http://[fd00::1]:8080"},
      {"", std::nullopt},
      {"http://", std::nullopt},
      {"socks5://proxy:1080", std::nullopt},
      {"http://user:secret@proxy:8080", std::nullopt},  // credentials are never stored
      {"http://proxy:8080/path", std::nullopt},
      {"http://proxy:0", std::nullopt},
      {"http://proxy:65536", std::nullopt},
      {"http://proxy:80a", std::nullopt},
      {"http://proxy:", std::nullopt},
      // Control characters inside the address would split the client's request.
      {"http://pro\nxy:8080", std::nullopt},
      {"http://pro\rxy:8080", std::nullopt},
      {"http://pro\txy:8080", std::nullopt},
      {"http://proxy\x7f:8080", std::nullopt},
      {std::string_view("http://pro\0xy:8080", 18), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalized_proxy_url(c.input), c.expected) << c.input;
  }
  // Only an address that lacks nothing but its port is told so.
  for (const char* input : {"proxy.corp", "http://10.0.0.1/", "https://[fd00::1]", " PROXY "}) {
    EXPECT_TRUE(proxy_port_missing(input)) << input;
  }
  for (const char* input :
       {"proxy.corp:8080", "http://proxy:", "http://proxy:0", "socks5://p", "http://u@proxy", ""}) {
    EXPECT_FALSE(proxy_port_missing(input)) << input;
  }
  EXPECT_EQ(proxy_host_and_port("http://proxy.corp:3128"),
            (std::pair<std::string, std::string>{"proxy.corp", "3128"}));
  EXPECT_EQ(proxy_host_and_port("http://[fd00::1]:8080"),
            (std::pair<std::string, std::string>{"[fd00::1]", "8080"}));
  EXPECT_EQ(proxy_host_and_port("http://[fd00::1]"), std::nullopt);
  EXPECT_EQ(proxy_mode_from_name("manual"), ProxyMode::manual);
  EXPECT_EQ(proxy_mode_from_name("none"), ProxyMode::none);
  EXPECT_EQ(proxy_mode_from_name("Manual"), ProxyMode::system);
  EXPECT_EQ(proxy_mode_from_name(""), ProxyMode::system);
  for (const ProxyMode m : {ProxyMode::system, ProxyMode::none, ProxyMode::manual}) {
    EXPECT_EQ(proxy_mode_from_name(proxy_mode_name(m)), m);
  }
}

// The proxy string and bypass list of the Windows settings, read the same on every platform.
TEST(ProxySettings, WindowsProxyStringGivesTheProxyOfEachScheme) {
  struct Case {
    const char* proxy_string;
    const char* scheme;
    const char* expected;
  };
  const Case cases[] = {
      {"proxy.corp:8080", "https", "http://proxy.corp:8080"},
      {"http=web.corp:80;https=secure.corp:443", "https", "http://secure.corp:443"},
      {"http=web.corp:80;https=secure.corp:443", "http", "http://web.corp:80"},
      {"HTTPS=secure.corp:443 ftp=ftp.corp:21", "https", "http://secure.corp:443"},
      {"http=web.corp:80", "https", ""},  // no entry for https and none for every scheme
      {"ftp=ftp.corp:21;all.corp:8080", "https", "http://all.corp:8080"},
      {"socks=socks.corp:1080", "https", "socks4://socks.corp:1080"},
      {"https=https://secure.corp:443", "https", "https://secure.corp:443"},
      {"", "http", ""},
      {" ; ;", "http", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proxy_for_scheme(c.proxy_string, c.scheme), c.expected)
        << c.proxy_string << " for " << c.scheme;
  }

  const char* bypass = "*.corp.example; 10.* <local>";
  EXPECT_TRUE(bypasses_proxy(bypass, "intra.corp.example"));
  EXPECT_TRUE(bypasses_proxy(bypass, "INTRA.CORP.EXAMPLE"));
  EXPECT_TRUE(bypasses_proxy(bypass, "10.1.2.3"));
  EXPECT_TRUE(bypasses_proxy(bypass, "fileserver"));  // no dot: local
  EXPECT_FALSE(bypasses_proxy(bypass, "www.fsa.go.jp"));
  EXPECT_FALSE(bypasses_proxy(bypass, "corp.example.com"));
  EXPECT_FALSE(bypasses_proxy("", "fileserver"));
}

// Causes that cannot be provoked on a machine without a network: each still has to land in its
// kind with the words the error humaniser looks for, and no stray status-like number.
TEST(HttpClient, FailureDescriptionsNameTheirCause) {
  using detail::CurlFailureFacts;
  struct Case {
    CurlFailureFacts facts;
    FailureKind kind;
    const char* must_contain;
    // Only a failure on the way to the site (name, refusal, time-out, proxy) has a class.
    NetworkClass network;
  };
  auto facts = [](int code, long os_errno = 0, bool connected = false) {
    CurlFailureFacts f;
    f.code = code;
    f.os_errno = os_errno;
    f.connected = connected;
    f.host = "www.fsa.go.jp";
    f.detail = "Failed to connect to www.fsa.go.jp port 45003 after 404 ms";
    f.timeout = 20s;
    return f;
  };
  CurlFailureFacts proxy_refused = facts(CURLE_RECV_ERROR);
  proxy_refused.proxy_status = 403;  // the proxy answered CONNECT with a refusal
  const Case cases[] = {
      {facts(CURLE_OPERATION_TIMEDOUT), FailureKind::connect_timeout, "timed out",
       NetworkClass::timeout},
      {facts(CURLE_OPERATION_TIMEDOUT, 0, true), FailureKind::read_timeout, "timed out",
       NetworkClass::none},
      {facts(CURLE_COULDNT_RESOLVE_HOST), FailureKind::connection, "getaddrinfo failed",
       NetworkClass::name_not_resolved},
      {facts(CURLE_COULDNT_RESOLVE_PROXY), FailureKind::connection, "getaddrinfo failed",
       NetworkClass::proxy},
      {facts(CURLE_PEER_FAILED_VERIFICATION), FailureKind::connection, "certificate",
       NetworkClass::none},
      {facts(CURLE_SSL_CONNECT_ERROR), FailureKind::connection, "SSL", NetworkClass::none},
      {facts(CURLE_SSL_CONNECT_ERROR, ECONNRESET), FailureKind::connection, "10054",
       NetworkClass::none},
      {facts(CURLE_COULDNT_CONNECT, ECONNREFUSED), FailureKind::connection, "Connection refused",
       NetworkClass::refused},
      {facts(CURLE_RECV_ERROR, ECONNRESET), FailureKind::connection, "ConnectionResetError",
       NetworkClass::none},
      {facts(CURLE_SEND_ERROR, ECONNRESET), FailureKind::connection, "ConnectionResetError",
       NetworkClass::none},
      {facts(CURLE_RECV_ERROR, 10054), FailureKind::connection, "ConnectionResetError",
       NetworkClass::none},  // WSA
      {facts(CURLE_COULDNT_CONNECT, 10061), FailureKind::connection, "Connection refused",
       NetworkClass::refused},
      {facts(CURLE_GOT_NOTHING), FailureKind::connection, "connection aborted", NetworkClass::none},
      {facts(CURLE_COULDNT_CONNECT, EHOSTUNREACH), FailureKind::connection, "ConnectionError",
       NetworkClass::refused},
      {facts(CURLE_TOO_MANY_REDIRECTS), FailureKind::other, "redirects", NetworkClass::none},
      {facts(CURLE_FILESIZE_EXCEEDED), FailureKind::other, "32 MiB", NetworkClass::none},
      {facts(CURLE_URL_MALFORMAT), FailureKind::other, "URL", NetworkClass::none},
      {proxy_refused, FailureKind::connection, "ProxyError", NetworkClass::proxy},
  };
  for (const Case& c : cases) {
    const auto got = detail::describe_curl_failure(c.facts);
    EXPECT_EQ(got.kind, c.kind) << c.facts.code;
    EXPECT_EQ(got.network, c.network) << c.facts.code << ": " << got.description;
    EXPECT_NE(got.description.find(c.must_contain), std::string::npos)
        << c.facts.code << ": " << got.description;
    if (c.kind == FailureKind::connection || c.kind == FailureKind::other) {
      // The port and the time of libcurl's message must not read as HTTP status codes.
      for (const char* code : {"403", "404", "500", "502", "503", "504"}) {
        EXPECT_EQ(got.description.find(code), std::string::npos) << got.description;
      }
    }
  }
  CurlFailureFacts cancelled = facts(CURLE_ABORTED_BY_CALLBACK);
  cancelled.cancelled = true;
  EXPECT_EQ(detail::describe_curl_failure(cancelled).description, "cancelled");
  EXPECT_EQ(detail::describe_curl_failure(cancelled).network, NetworkClass::none);
}

TEST(ScopedEnvironment, PutsBackWhatWasThere) {
  const char* name = "NORTA_TEST_SCOPED_ENV";
  {
    const ScopedEnv outer(name, "before");
    {
      const ScopedEnv inner(name, std::nullopt);
      EXPECT_EQ(std::getenv(name), nullptr);
    }
    ASSERT_NE(std::getenv(name), nullptr);
    EXPECT_STREQ(std::getenv(name), "before");
    {
      const ScopedEnv inner(name, "during");
      EXPECT_STREQ(std::getenv(name), "during");
    }
    EXPECT_STREQ(std::getenv(name), "before");
  }
  EXPECT_EQ(std::getenv(name), nullptr);
}

}  // namespace
}  // namespace norta::net

namespace norta::net {
namespace {

using namespace std::chrono_literals;
using norta::testing::LoopbackServer;
using norta::testing::test_data;

// A server that keeps sending, one byte at a time, never trips the per-read time-out; the
// total deadline ends it all the same, as a read time-out.
TEST(HttpClientBounds, TrickleEndsAtTheTransferDeadline) {
  LoopbackServer server;
  server.get("/trickle", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&server](std::size_t, httplib::DataSink& sink) {
      server.pause(200ms);
      if (server.stopping()) return false;
      return sink.write("x", 1);
    });
  });
  server.start();
  CurlHttpClient client(nullptr, CurlSettings{1500ms, {}, {}});
  HttpRequest req;
  req.url = server.url("/trickle");
  req.timeout = 5s;
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse res = client.get(req);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(res.failure, FailureKind::read_timeout) << res.description;
  EXPECT_NE(res.description.find("timed out"), std::string::npos) << res.description;
  EXPECT_NE(res.description.find("total time limit"), std::string::npos) << res.description;
  EXPECT_LT(took, 10s);
  server.stop();
}

TEST(HttpClientBounds, RedirectFromHttpsToPlainHttpIsRefused) {
  LoopbackServer plain;
  plain.serve("/page", "rewritten by anyone on the path", "text/html");
  plain.start();
  LoopbackServer secure(test_data("tls_selfsigned_cert.pem"), test_data("tls_selfsigned_key.pem"));
  secure.get("/down", [&plain](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.url("/page"));
  });
  secure.get("/same", [&secure](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(secure.url("/ok"));
  });
  secure.serve("/ok", "fine", "text/html");
  secure.start();
  CurlHttpClient client(
      nullptr, CurlSettings{TRANSFER_DEADLINE, test_data("tls_selfsigned_cert.pem").string(), {}});

  HttpRequest req;
  req.url = secure.url("/down");
  const HttpResponse down = client.get(req);
  EXPECT_EQ(down.failure, FailureKind::connection) << down.description;
  EXPECT_NE(down.description.find("SSL"), std::string::npos) << down.description;
  EXPECT_TRUE(down.body.empty());
  EXPECT_TRUE(plain.requests().empty());

  req.url = secure.url("/same");
  const HttpResponse same = client.get(req);
  ASSERT_TRUE(same.ok()) << same.description;
  EXPECT_EQ(same.body, "fine");
}

}  // namespace
}  // namespace norta::net
