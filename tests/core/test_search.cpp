// The search across stored articles: what a search text finds, and the index staying in step
// with every write.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "db/database.h"
#include "db/search_index.h"
#include "support/captured_log.h"
#include "support/engine_store.h"
#include "support/temp_dir.h"

namespace norta::db {
namespace {

using norta::testing::Engine;
using norta::testing::EngineStore;

NewArticle article(std::string url, std::string title, std::string summary, std::string source,
                   std::string hits = "", std::int64_t importance = 2,
                   std::string source_type = "") {
  NewArticle a;
  a.url = std::move(url);
  a.title = std::move(title);
  a.summary = std::move(summary);
  a.source = std::move(source);
  a.hit_keywords = std::move(hits);
  a.importance = importance;
  a.source_type = std::move(source_type);
  a.published_date = "2026-05-01";
  return a;
}

// Three articles whose texts hold the forms the search must tell apart.
struct SearchStore {
  EngineStore engine;
  const Store& store = engine.store;

  explicit SearchStore(Engine which = Engine::local) : engine(which) {
    initialize_db(store);
    const auto r = upsert_articles(
        store,
        {article("https://a/", "下請法の運用基準の改正について", "ＡＩ事業者ガイドラインも見直し",
                 "公正取引委員会", "下請法", 3, "パブコメ"),
         article("https://b/", "民法の一部を改正する法律", "税制 \"quoted\" text * AND NEAR 対応",
                 "法務省", "民法", 2, "省庁RSS"),
         article("https://c/", "ﾌﾘｰﾗﾝｽ法の施行", "ai 利用の留意点 a\"b", "厚生労働省",
                 "フリーランス法、労務", 1, "省庁HTML")});
    EXPECT_EQ(r.added, 3);
  }

  std::int64_t id_of(const std::string& url) const { return engine.id_of(url); }

  // The urls found, in the store's order.
  std::vector<std::string> find(const std::string& text, ArticleFilters filters = {}) const {
    filters.search = text;
    std::vector<std::string> urls;
    for (const Article& a : fetch_articles_by_id(store, fetch_article_ids(store, filters).ids)) {
      urls.push_back(*a.url);
    }
    return urls;
  }

  // The full-text index agrees with the stored text, and every article has its text.
  void expect_in_step() const {
    if (!store.team) {
      auto conn = get_connection(store);
      EXPECT_NO_THROW(
          conn.exec("INSERT INTO article_fts (article_fts) VALUES ('integrity-check')"));
    }
    EXPECT_EQ(engine.number("SELECT COUNT(*) FROM articles"),
              engine.number("SELECT COUNT(*) FROM article_search"));
    EXPECT_EQ(engine.number(
                  "SELECT COUNT(*) FROM articles WHERE id NOT IN (SELECT id FROM article_search)"),
              0);
  }
};

using Urls = std::vector<std::string>;

// The same search on both engines.
class SearchTable : public ::testing::TestWithParam<Engine> {};
INSTANTIATE_TEST_SUITE_P(Local, SearchTable, ::testing::Values(Engine::local));
INSTANTIATE_TEST_SUITE_P(Team, SearchTable, ::testing::Values(Engine::team));

TEST_P(SearchTable, FindsTheWordsAsTheMatcherComparesThem) {
  SearchStore s{GetParam()};
  const struct {
    const char* text;
    Urls found;
  } cases[] = {
      {"下請法", {"https://a/"}},              // three characters: the index
      {"請法", {"https://a/"}},                // two: the scan
      {"税", {"https://b/"}},                  // one
      {"民法", {"https://b/"}},                // a whole short word, in title and keywords
      {"ＡＩ", {"https://a/", "https://c/"}},  // width and case, both ways
      {"ai", {"https://a/", "https://c/"}},    //
      {"AI事業者", {"https://a/"}},            //
      {"フリーランス", {"https://c/"}},        // full width finds half width
      {"ﾌﾘｰﾗﾝｽ法", {"https://c/"}},            // and half width finds itself
      {"公正取引", {"https://a/"}},            // the source
      {"労務", {"https://c/"}},                // a hit keyword only
      {"下請法　改正", {"https://a/"}},        // several words, ideographic space
      {"改正 法律", {"https://b/"}},           // every word must occur
      {"下請法 民法", {}},                     //
      {"税 quoted", {"https://b/"}},           // short and long words together
      {"見直し 規則", {}},                     //
      {"  ", {"https://a/", "https://b/", "https://c/"}},  // blank: no search
      {"存在しない語", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(s.find(c.text), c.found) << c.text;
}

// Five articles for the search syntax: phrases with and without blanks, alternatives, terms left
// out, and marks that stay text.
struct SyntaxStore {
  EngineStore engine;
  const Store& store = engine.store;

  explicit SyntaxStore(Engine which) : engine(which) {
    initialize_db(store);
    const auto r = upsert_articles(
        store,
        {article("https://A/", "下請法の運用基準の改正について", "価格 転嫁の協議を求める", "官報"),
         article("https://B/", "会社法施行規則の改正", "2026-05 施行。電子提供 * 措置", "官報"),
         article("https://C/", "下請取引と法令の整理", "関係する政令も改正", "官報"),
         article("https://D/", "政令の公布について", "下請事業者への影響", "官報"),
         article("https://E/", "\"quoted\" text AND NEAR", "a\"b or OR 説明 -x", "官報")});
    EXPECT_EQ(r.added, 5);
  }

  Urls find(const std::string& text) const {
    ArticleFilters filters;
    filters.search = text;
    Urls urls;
    for (const Article& a : fetch_articles_by_id(store, fetch_article_ids(store, filters).ids)) {
      urls.push_back(a.url->substr(8, 1));
    }
    return urls;
  }
};

// What the search box and the probe's search verb find for each form of the syntax.
TEST_P(SearchTable, QuerySyntax) {
  SyntaxStore s{GetParam()};
  const struct {
    const char* text;
    Urls found;
  } cases[] = {
      // A phrase: the quotes are not searched; short phrases by the scan, blanks kept.
      {"\"下請法\"", {"A"}},
      {"＂下請＂", {"A", "C", "D"}},
      {"\"価格 転嫁\"", {"A"}},
      {"価格転嫁", {}},
      {"価格 転嫁", {"A"}},
      {"\"\"", {"A", "B", "C", "D", "E"}},  // an empty phrase: no search
      // OR in capitals between two terms, tighter than the blank; any width.
      {"下請法 OR 会社法", {"A", "B"}},
      {"下請法　ＯＲ　会社法", {"A", "B"}},
      {"下請 法令 OR 政令", {"C", "D"}},
      {"\"下請法\" OR \"措置\" OR 公布", {"A", "B", "D"}},
      {"下請法 or 会社法", {}},  // lower case: a word like the others
      {"OR", {"E"}},             // no term on either side: text
      {"下請法 OR", {}},
      // A minus at the start of a term leaves it out; anywhere else it is text.
      {"改正 -下請", {"B"}},
      {"-下請法", {"B", "C", "D", "E"}},
      {"－\"下請\"", {"B", "E"}},
      {"政令 OR 会社法 -改正", {"D"}},
      {"2026-05", {"B"}},
      {"-", {"B", "E"}},
      // Everything else is text.
      {"*", {"B"}},
      {"\"", {"E"}},  // a quote without its partner
      {"\"下請法", {}},
      {"a\"b", {"E"}},
      {"\"quoted\"", {"E"}},
      {"AND NEAR", {"E"}},
      {"下請法*", {}},
      {"NEAR(下請法 改正)", {}},
      {"body:下請法", {}},
      {"^下請法", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(s.find(c.text), c.found) << c.text;
}

TEST(Search, ParsedQueryGroupsAlternatives) {
  using G = std::vector<SearchGroup>;
  EXPECT_EQ(parse_search("下請 法令 OR 政令"),
            (G{{{"下請", false}}, {{"法令", false}, {"政令", false}}}));
  EXPECT_EQ(parse_search("-ＡＩ \"Ａ Ｂ\""), (G{{{"ai", true}}, {{"a b", false}}}));
  // The pane marks what is looked for, not what is left out.
  EXPECT_EQ(search_words("下請 -法令 \"政 令\" 下請"), (std::vector<std::string>{"下請", "政 令"}));
}

TEST(Search, SearchWordsSplitAtEitherSpaceAndNormalise) {
  EXPECT_EQ(search_words("  ＡＩ　下請法 ai  "), (std::vector<std::string>{"ai", "下請法"}));
  EXPECT_EQ(search_words("ﾌﾘｰﾗﾝｽ"), std::vector<std::string>{"フリーランス"});
  EXPECT_TRUE(search_words("　 ").empty());
}

TEST_P(SearchTable, CombinesWithEachFilter) {
  SearchStore s{GetParam()};
  // "法" occurs in all three; each filter narrows the search as it narrows the list.
  const auto with = [](auto set) {
    ArticleFilters f;
    set(f);
    return f;
  };
  const struct {
    const char* name;
    ArticleFilters filters;
    Urls found;
  } cases[] = {
      {"none", {}, {"https://a/", "https://b/", "https://c/"}},
      {"status", with([](ArticleFilters& f) { f.status = "確認済み"; }), {"https://b/"}},
      {"importance", with([](ArticleFilters& f) { f.importance = "低"; }), {"https://c/"}},
      {"source type", with([](ArticleFilters& f) { f.source_type = "省庁RSS"; }), {"https://b/"}},
      {"source", with([](ArticleFilters& f) { f.source = "公正取引委員会"; }), {"https://a/"}},
      {"hide low",
       with([](ArticleFilters& f) { f.hide_low = true; }),
       {"https://a/", "https://b/"}},
      {"two",
       with([](ArticleFilters& f) {
         f.hide_low = true;
         f.source = "法務省";
       }),
       {"https://b/"}},
  };
  update_article_status(s.store, s.id_of("https://b/"), "確認済み");
  for (const auto& c : cases) EXPECT_EQ(s.find("法", c.filters), c.found) << c.name;
  // A three-character word through the index, with a filter.
  ArticleFilters low;
  low.importance = "低";
  EXPECT_EQ(s.find("フリーランス", low), Urls{"https://c/"});
  EXPECT_EQ(s.find("下請法", low), Urls{});
}

TEST_P(SearchTable, SortingKeepsTheSearch) {
  SearchStore s{GetParam()};
  ArticleFilters f;
  f.search = "の";
  const ArticleIds ids = fetch_article_ids(s.store, f, "title", false);
  // "ﾌﾘｰﾗﾝｽ…" sorts after the kanji titles by code point; "下…" before "民…".
  EXPECT_EQ(ids.ids, (std::vector<std::int64_t>{s.id_of("https://a/"), s.id_of("https://b/"),
                                                s.id_of("https://c/")}));
  f.search = "改正";
  EXPECT_EQ(fetch_article_ids(s.store, f, "title", true).ids.size(), 2u);
}

TEST_P(SearchTable, IndexFollowsMemoSaveDeleteClearAndNewArticles) {
  SearchStore s{GetParam()};
  const std::int64_t c = s.id_of("https://c/");

  update_article_memo(s.store, c, "社内共有済み　ＮＤＡ確認");
  EXPECT_EQ(s.find("社内共有"), Urls{"https://c/"});
  EXPECT_EQ(s.find("nda"), Urls{"https://c/"});
  update_article_memo(s.store, c, "法務部で保管");
  EXPECT_EQ(s.find("社内共有"), Urls{});
  EXPECT_EQ(s.find("保管"), Urls{"https://c/"});
  s.expect_in_step();

  EXPECT_TRUE(delete_article(s.store, s.id_of("https://a/")));
  EXPECT_EQ(s.find("下請法"), Urls{});
  EXPECT_EQ(s.find("ai"), Urls{"https://c/"});
  s.expect_in_step();

  // What a run stores is found at once; a duplicate changes nothing.
  upsert_articles(s.store, {article("https://d/", "景品表示法の告示", "", "消費者庁"),
                            article("https://c/", "別の題名 景品表示法", "", "")});
  EXPECT_EQ(s.find("景品表示法"), Urls{"https://d/"});
  s.expect_in_step();

  clear_articles(s.store);
  EXPECT_EQ(s.find("法"), Urls{});
  upsert_articles(s.store, {article("https://e/", "下請法の新しい記事", "", "")});
  EXPECT_EQ(s.find("下請法"), Urls{"https://e/"});
  s.expect_in_step();
}

// Makes any write to the search text fail, as a full disk would.
void refuse_search_writes(const Store& store) {
  auto conn = get_connection(store);
  for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
    conn.exec(std::string("CREATE TRIGGER refuse_") + op + " BEFORE " + op +
              " ON article_search BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
}

TEST(SearchIndex, StatusChangeWritesNothingToTheIndex) {
  SearchStore s;
  refuse_search_writes(s.store);
  EXPECT_NO_THROW(update_article_status(s.store, s.id_of("https://a/"), "保留"));
  EXPECT_EQ(fetch_article(s.store, s.id_of("https://a/"))->status, "保留");
}

TEST(SearchIndex, AnArticleIsStoredOnlyWithItsSearchText) {
  SearchStore s;
  refuse_search_writes(s.store);
  const UpsertResult r = upsert_articles(s.store, {article("https://x/", "新着", "", "")});
  EXPECT_EQ(r.added, 0);
  EXPECT_EQ(r.error, 1);
  EXPECT_EQ(s.id_of("https://x/"), -1);
  // A memo or a delete the index refuses is not stored either.
  const std::int64_t a = s.id_of("https://a/");
  EXPECT_THROW(update_article_memo(s.store, a, "メモ"), DatabaseError);
  EXPECT_EQ(fetch_article(s.store, a)->user_memo, "");
  EXPECT_THROW(delete_article(s.store, a), DatabaseError);
  EXPECT_TRUE(fetch_article(s.store, a).has_value());
}

TEST(SearchIndex, AnOlderStoreGainsItAtStart) {
  SearchStore s;
  {
    // As a store written before the search existed, with one article more.
    auto conn = get_connection(s.store);
    conn.exec("DROP TABLE article_fts");
    conn.exec("DROP TABLE article_search");
    conn.exec(
        "INSERT INTO articles (title, summary, source, url, user_memo) "
        "VALUES ('古い記事', NULL, NULL, 'https://old/', 'ＭＥＭＯ欄')");
  }
  testing::CapturedLog log;
  initialize_db(s.store);
  EXPECT_EQ(s.find("memo欄"), Urls{"https://old/"});
  EXPECT_EQ(s.find("下請法"), Urls{"https://a/"});
  s.expect_in_step();
  const auto messages = log.messages("database");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("検索索引を作成しました（4件、", 0), 0u) << messages[0];

  // A start with the index in step writes no line.
  testing::CapturedLog quiet;
  initialize_db(s.store);
  EXPECT_TRUE(quiet.messages("database").empty());
}

TEST(SearchIndex, ArticlesWrittenByAnotherToolAreFilledInAtStart) {
  SearchStore s;
  {
    auto conn = get_connection(s.store);
    conn.exec("INSERT INTO articles (title, url) VALUES ('外部から追加した記事', 'https://ext/')");
    conn.exec("DELETE FROM articles WHERE url = 'https://b/'");
  }
  testing::CapturedLog log;
  initialize_db(s.store);
  EXPECT_EQ(s.find("外部から"), Urls{"https://ext/"});
  EXPECT_EQ(s.find("民法"), Urls{});
  s.expect_in_step();
  const auto messages = log.messages("database");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("検索索引を補いました（追加 1件、削除 1件、", 0), 0u) << messages[0];
}

}  // namespace
}  // namespace norta::db
