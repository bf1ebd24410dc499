// Items are kept and rated by their own words: the title, what the publisher wrote about the
// item, and a category the publisher gave it. The sentences the program adds to a summary (the
// lead on the title, an agency's advice) and the categories it assigns never count.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "db/database.h"
#include "services/fetcher.h"
#include "services/matcher.h"
#include "services/sources/adapters.h"
#include "services/sources/egov_pubcomment.h"
#include "services/sources/rss_source.h"
#include "support/fixtures.h"
#include "support/scripted_http_client.h"

namespace norta::services {
namespace {

using sources::FetchResult;
using sources::SourceItem;
using testing::fixture_bytes;
using testing::ScriptedHttpClient;
using testing::success;

// The keywords of a first start: the built-in seed, switched on for the primary keywords.
std::vector<db::Keyword> seed() {
  return db::seed_keywords(db::Store{std::filesystem::temp_directory_path(), std::nullopt});
}

const SourceItem* titled(const FetchResult& r, const std::string& title) {
  const auto it = std::find_if(r.items.begin(), r.items.end(),
                               [&](const SourceItem& i) { return i.title == title; });
  return it == r.items.end() ? nullptr : &*it;
}

using Adapter = FetchResult (*)(net::HttpClient&, const sources::Sites&, int);

struct PageCase {
  const char* name;
  Adapter adapter;
  const char* page_url;
  const char* fixture;
};

const PageCase PAGE_CASES[] = {
    {"jftc", &sources::fetch_jftc_items, "https://www.jftc.go.jp/", "jftc_top.html"},
    {"ppc", &sources::fetch_ppc_items, "https://www.ppc.go.jp/", "ppc_top.html"},
    {"caa", &sources::fetch_caa_items, "https://www.caa.go.jp/notice/archive/",
     "caa_notice_archive.html"},
    {"moj", &sources::fetch_moj_items, "https://www.moj.go.jp/list_info.html",
     "moj_list_info.html"},
    {"nta", &sources::fetch_nta_items, "https://www.nta.go.jp/information/news/index.htm",
     "nta_news_index.htm"},
    {"enecho", &sources::fetch_enecho_items, "https://www.enecho.meti.go.jp/news/",
     "enecho_news.html"},
    {"sme", &sources::fetch_sme_items, "https://www.chusho.meti.go.jp/news/", "sme_news.html"},
};

// On a list page the title is all the agency wrote: the advice in every summary names watched
// words (電子帳簿保存法, 会社法, 景品表示法 ...) and must neither keep nor rate an item.
TEST(OwnWords, AgencyItemsAreMatchedAndRatedOnTheirTitlesAlone) {
  const std::vector<db::Keyword> keywords = seed();
  for (const PageCase& c : PAGE_CASES) {
    SCOPED_TRACE(c.name);
    ScriptedHttpClient http;
    http.on(c.page_url, success(fixture_bytes(c.fixture)));
    const FetchResult r = c.adapter(http, sources::default_sites(), 50);
    ASSERT_FALSE(r.items.empty());
    for (const SourceItem& item : r.items) {
      SCOPED_TRACE(item.title);
      EXPECT_EQ(item.own_text, "");
      EXPECT_EQ(item.own_category, "");
      const Appraisal a = appraise(keywords, item);
      EXPECT_EQ(a.hits, detail::match_against(keywords, item.title, "", ""));
      if (a.rating) {
        EXPECT_EQ(*a.rating, rate(item.title, "", item.source_type));
      }
    }
  }
}

TEST(OwnWords, TaxAgencyPageKeepsOnlyTitlesNamingAWatchedWord) {
  ScriptedHttpClient http;
  http.on("https://www.nta.go.jp/information/news/index.htm",
          success(fixture_bytes("nta_news_index.htm")));
  const FetchResult r = sources::fetch_nta_items(http, sources::default_sites(), 50);
  const std::vector<db::Keyword> keywords = seed();

  // Its summary names 電子帳簿保存法 and 印紙税 in the advice; its title names neither.
  const SourceItem* report = titled(r, "確定申告特集ページを公開しました");
  ASSERT_NE(report, nullptr);
  EXPECT_NE(report->summary.find("電子帳簿保存法・インボイス制度・印紙税"), std::string::npos);
  EXPECT_TRUE(appraise(keywords, *report).hits.empty());

  const SourceItem* ebook = titled(r, "電子帳簿保存法一問一答（Q&A）を更新しました");
  ASSERT_NE(ebook, nullptr);
  const Appraisal kept = appraise(keywords, *ebook);
  EXPECT_EQ(kept.hits, std::vector<std::string>{"電子帳簿保存法"});
  ASSERT_TRUE(kept.rating);
  EXPECT_EQ(kept.rating->importance, 3);
  EXPECT_EQ(kept.rating->reason, "「電子帳簿保存法」（タイトル）");

  const auto kept_count = std::count_if(r.items.begin(), r.items.end(), [&](const SourceItem& i) {
    return !appraise(keywords, i).hits.empty();
  });
  EXPECT_GT(kept_count, 0);
  EXPECT_LT(kept_count, static_cast<long>(r.items.size()));
}

TEST(OwnWords, FeedDescriptionAndCategoryCountButTheFallbackSentenceDoesNot) {
  const std::string feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>t</title>
<item><title>お知らせ</title><link>https://fsa.example/1</link>
  <description>&lt;p&gt;電子帳簿保存法の取扱いについて、一問一答を更新しました。&lt;/p&gt;</description></item>
<item><title>下請法のお知らせ</title><link>https://fsa.example/2</link></item>
<item><title>定例会見</title><link>https://fsa.example/3</link><description>短い説明</description></item>
<item><title>更新情報</title><link>https://fsa.example/4</link><category>印紙税関係</category></item>
</channel></rss>)";
  const FetchResult r = sources::parse_feed(feed, "金融庁", "省庁RSS", "電子帳簿保存法", 30);
  ASSERT_EQ(r.items.size(), 4u);
  const std::vector<db::Keyword> keywords = seed();

  // The description as it enters the summary, cleaned.
  EXPECT_EQ(r.items[0].own_text, "電子帳簿保存法の取扱いについて、一問一答を更新しました。");
  EXPECT_EQ(r.items[0].own_text, r.items[0].summary);
  const Appraisal described = appraise(keywords, r.items[0]);
  EXPECT_EQ(described.hits, std::vector<std::string>{"電子帳簿保存法"});
  EXPECT_EQ(described.rating->reason, "「電子帳簿保存法」（概要）");

  // Without a description the summary is the program's sentence, whose 施行時期 once made
  // every such entry high.
  EXPECT_NE(r.items[1].summary.find("施行時期"), std::string::npos);
  EXPECT_EQ(r.items[1].own_text, "");
  const Appraisal notice = appraise(keywords, r.items[1]);
  EXPECT_EQ(notice.hits, std::vector<std::string>{"下請法"});
  EXPECT_EQ(notice.rating->importance, 1);
  EXPECT_EQ(notice.rating->reason, "「お知らせ」（タイトル）");

  // A description too short to use, and the source table's category: nothing of the item's own.
  EXPECT_EQ(r.items[2].own_text, "");
  EXPECT_EQ(r.items[2].category, "電子帳簿保存法");
  EXPECT_EQ(r.items[2].own_category, "");
  EXPECT_TRUE(appraise(keywords, r.items[2]).hits.empty());

  // The entry's own category is the publisher's word.
  EXPECT_EQ(r.items[3].own_category, "印紙税関係");
  EXPECT_EQ(appraise(keywords, r.items[3]).hits, std::vector<std::string>{"印紙税"});
}

TEST(OwnWords, PublicCommentCallHitsThroughItsResponsibleBody) {
  const std::string feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">
<item><title>電気用品の技術基準に関する意見募集</title><link>https://pc.example/?id=1</link>
  <description>受付締切日時：2026/06/20 23:59&lt;br&gt;カテゴリー：産業&lt;br&gt;問合せ先：経済産業省 産業保安グループ</description></item>
<item><title>説明会のお知らせ</title><link>https://pc.example/?id=2</link>
  <description>問合せ先：経済産業省</description></item>
<item><title>意見募集のお知らせ</title><link>https://pc.example/?id=3</link></item>
</rdf:RDF>)";
  const FetchResult r = sources::parse_egov_feed(feed);
  ASSERT_EQ(r.items.size(), 3u);
  const std::vector<db::Keyword> keywords = {{0, "経済産業省", "省庁・機関", 1},
                                             {0, "パブリックコメント", "キーワード", 1},
                                             {0, "制度改正", "キーワード", 1}};

  EXPECT_EQ(r.items[0].own_text, r.items[0].summary);
  EXPECT_EQ(r.items[0].own_category, "産業");
  const Appraisal call = appraise(keywords, r.items[0]);
  EXPECT_EQ(call.hits, std::vector<std::string>{"経済産業省"});
  EXPECT_EQ(call.rating->importance, 2);
  EXPECT_EQ(call.rating->reason, "該当語なし（標準）");

  const Appraisal low = appraise(keywords, r.items[1]);
  EXPECT_EQ(low.rating->importance, 2);
  EXPECT_EQ(low.rating->reason, "パブリックコメント（低にしない）");

  // No contact block: the stand-in body and the default category are the program's words.
  EXPECT_EQ(r.items[2].summary, "所管：e-Govパブリックコメント");
  EXPECT_EQ(r.items[2].category, "制度改正");
  EXPECT_EQ(r.items[2].own_text, "");
  EXPECT_TRUE(appraise(keywords, r.items[2]).hits.empty());
}

}  // namespace
}  // namespace norta::services
