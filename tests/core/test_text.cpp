#include <gtest/gtest.h>

#include "text/time.h"
#include "text/utf8.h"
#include "text/web_address.h"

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

TEST(WebAddress, CleanedAsABrowserReadsALink) {
  struct Case {
    std::string_view link;
    const char* cleaned;
  };
  const Case cases[] = {
      {"https://www.example.go.jp/news/1.html", "https://www.example.go.jp/news/1.html"},
      {"https://www.example.go.jp/a\r\n/b\t.html", "https://www.example.go.jp/a/b.html"},
      {"\r\n  https://www.example.go.jp/x \n", "https://www.example.go.jp/x"},
      {"https://www.example.go.jp/a b.html", "https://www.example.go.jp/a%20b.html"},
      {"https://www.example.go.jp/a\x01\x7f", "https://www.example.go.jp/a%01%7F"},
      {std::string_view("https://www.example.go.jp/a\0b", 29), "https://www.example.go.jp/a%00b"},
      {"https://www.example.go.jp/a\xC2\x85z", "https://www.example.go.jp/a%C2%85z"},
      {"https://www.example.go.jp/資料/一覧.html", "https://www.example.go.jp/資料/一覧.html"},
      {"/news/%E3%81%82 x.html", "/news/%E3%81%82%20x.html"},
      {"java\nscript:alert(1)", "javascript:alert(1)"},
      {" \t\r\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_web_address(c.link), c.cleaned) << c.link;
  }
  EXPECT_TRUE(is_clean_web_address("https://www.example.go.jp/a%20b"));
  EXPECT_TRUE(is_clean_web_address("http://127.0.0.1:8080/"));
  for (const char* bad : {"https://www.example.go.jp/a b", "https://www.example.go.jp/\r\n",
                          "https://www.example.go.jp/\xC2\x85", "mailto:a@example.jp", "https:///x",
                          "https://www.example.go.jp\\@evil.example/", "www.example.go.jp/x"}) {
    EXPECT_FALSE(is_clean_web_address(bad)) << bad;
  }
}

TEST(WebAddress, HostWithinTheAgencysDomain) {
  struct Case {
    const char* address;
    bool within;
  };
  const Case cases[] = {
      {"https://www.caa.go.jp/notice/1.html", true},
      {"https://caa.go.jp/notice/1.html", true},
      {"http://WWW.CAA.GO.JP:8080/x", true},
      {"https://www.caa.go.jp./x", true},
      {"https://sub.www.caa.go.jp/x", true},
      // The agency's name elsewhere in the address is not its host.
      {"https://evil.example/share?u=https://www.caa.go.jp/p.html", false},
      {"https://evil.example/www.caa.go.jp/p.html", false},
      {"http://www.caa.go.jp@evil.example/c.html", false},
      {"http://user:pw@www.caa.go.jp/c.html", false},  // user information is refused
      {"https://www.caa.go.jp\\@evil.example/c.html", false},
      {"https://evilcaa.go.jp/x", false},
      {"https://caa.go.jp.evil.example/x", false},
      {"https://www.caa.go.jp%2eevil.example/x", false},
      {"ftp://www.caa.go.jp/x", false},
      {"/notice/1.html", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_within_domain(c.address, "caa.go.jp"), c.within) << c.address;
  }
  EXPECT_FALSE(host_within_domain("https://www.caa.go.jp/", ""));
}

TEST(WebAddress, KeyFoldsSchemeHostCaseAndDefaultPort) {
  struct Case {
    const char* address;
    const char* key;
  };
  const Case cases[] = {
      {"https://www.nta.go.jp/info/a.htm#n1", "https://www.nta.go.jp/info/a.htm#n1"},
      {"http://www.nta.go.jp/info/a.htm#n1", "https://www.nta.go.jp/info/a.htm#n1"},
      {"HTTPS://WWW.NTA.GO.JP:443/info/a.htm#n1", "https://www.nta.go.jp/info/a.htm#n1"},
      {"http://www.nta.go.jp:80/info/a.htm#n1", "https://www.nta.go.jp/info/a.htm#n1"},
      {"http://www.nta.go.jp:/info/A.htm", "https://www.nta.go.jp/info/A.htm"},
      // Another port is another server; path, query and fragment stay as published.
      {"http://www.nta.go.jp:443/info/a.htm", "https://www.nta.go.jp:443/info/a.htm"},
      {"https://www.nta.go.jp:8443/info/a.htm", "https://www.nta.go.jp:8443/info/a.htm"},
      {"https://www.nta.go.jp/Info/a.htm?Q=1#N2", "https://www.nta.go.jp/Info/a.htm?Q=1#N2"},
      {"https://www.nta.go.jp", "https://www.nta.go.jp"},
      {"mailto:a@example.jp", "mailto:a@example.jp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web_address_key(c.address), c.key) << c.address;
  }
}

}  // namespace
}  // namespace norta::text
