#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/database.h"
#include "services/matcher.h"
#include "support/temp_dir.h"

namespace norta::services {
namespace {

using Hits = std::vector<std::string>;

class MatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { db::initialize_db(store); }
  void keywords(const std::vector<db::Keyword>& list) { db::save_keywords(store, list); }
  Hits match(std::string_view title, std::string_view summary = {}, std::string_view source = {},
             std::string_view category = {}) {
    return match_keywords(store, title, summary, source, category);
  }

  testing::TempDir dir;
  db::Store store{dir.path(), std::nullopt};
};

TEST_F(MatcherTest, WidthAndCaseFoldOnBothSides) {
  struct Case {
    const char* keyword;
    const char* title;
    const char* summary;
    bool hit;
  };
  const std::vector<Case> cases = {
      {"NDA", "", "ＮＤＡの雛形", true},
      {"NDA", "", "nda の雛形", true},
      {"ＮＤＡ", "Nda review", "", true},
      {"ｺﾝﾌﾟﾗｲｱﾝｽ", "コンプライアンス体制", "", true},
      {"コンプライアンス", "ｺﾝﾌﾟﾗｲｱﾝｽ体制", "", true},
      {"ガイドライン", "ｶﾞｲﾄﾞﾗｲﾝ改定", "", true},  // voiced marks compose under NFKC
      {"ÄNDERUNG", "Gesetzesänderung", "", true},  // beyond ASCII
      {"㈱", "（株）の登記", "", true},            // compatibility forms
      {"民法", "民法改正の概要", "", true},        // a substring, no word boundaries
      {"民法", "刑法", "", false},
      {"個人情報", "個人", "情報の取扱い", false},  // never across two fields
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " / " + c.title + c.summary);
    keywords({{0, c.keyword, "キーワード", 1}});
    EXPECT_EQ(match(c.title, c.summary), c.hit ? Hits{c.keyword} : Hits{});
  }
}

TEST_F(MatcherTest, SourceIsNotMatchedButCategoryIs) {
  keywords({{0, "金融庁", "機関", 1}});
  EXPECT_EQ(match("新着", "要約", "金融庁", ""), Hits{});
  EXPECT_EQ(match("新着", "要約", "", "金融庁関連"), Hits{"金融庁"});
}

TEST_F(MatcherTest, SwitchedOffAndEmptyKeywordsNeverHit) {
  keywords({{0, "民法", "法令名", 0}, {0, "", "法令名", 1}, {0, "\u3000", "法令名", 1}});
  EXPECT_EQ(match("民法の改正", "何でも"), Hits{});
  keywords({});
  EXPECT_EQ(match("民法の改正"), Hits{});
}

TEST_F(MatcherTest, HitsFollowTheStoreOrderAndEachTextOnce) {
  // Store order is by category, then text, by code point: キーワード (U+30AD) before 法令名.
  keywords({{0, "民法", "法令名", 1},
            {0, "会社法", "法令名", 1},
            {0, "株主総会", "キーワード", 1},
            {0, "民法", "キーワード", 1},
            {0, "NDA", "キーワード", 1},
            {0, "ＮＤＡ", "法令名", 1}});
  EXPECT_EQ(match("民法と会社法", "株主総会と NDA"),
            (Hits{"NDA", "株主総会", "民法", "会社法", "ＮＤＡ"}));
}

TEST_F(MatcherTest, KeywordsAreReadAfreshOnEveryCall) {
  keywords({{0, "民法", "法令名", 1}});
  EXPECT_EQ(match("会社法の改正"), Hits{});
  keywords({{0, "会社法", "法令名", 1}});
  EXPECT_EQ(match("会社法の改正"), Hits{"会社法"});
}

TEST(MatcherNormalize, EmptyStaysEmptyAndOthersFold) {
  EXPECT_EQ(detail::_normalize(""), "");
  EXPECT_EQ(detail::_normalize("ＡＢＣ１２３"), "abc123");
}

}  // namespace
}  // namespace norta::services
