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
  EXPECT_EQ(detail::normalize(""), "");
  EXPECT_EQ(detail::normalize("ＡＢＣ１２３"), "abc123");
}

// Where the pane marks the hits: the matcher's comparison, mapped back to the characters shown.
TEST(HitSpans, CoverTheShownCharactersOfEveryOccurrence) {
  struct Case {
    const char* text;
    std::vector<std::string> keywords;
    std::vector<TextSpan> spans;  // code points [begin, end)
  };
  const std::vector<Case> cases = {
      {"ＮＤＡの締結", {"NDA"}, {{0, 3}}},
      {"NDA と nda と ＮＤＡ", {"ＮＤＡ"}, {{0, 3}, {6, 9}, {12, 15}}},
      // The voiced mark of half-width katakana is a code point of its own.
      {"社内ｺﾝﾌﾟﾗｲｱﾝｽ体制", {"コンプライアンス"}, {{2, 11}}},
      {"ｶﾞｲﾄﾞﾗｲﾝ", {"ガ"}, {{0, 2}}},
      {"ガイドライン", {"ｶﾞｲﾄﾞ"}, {{0, 3}}},
      {"𠮷NDA", {"nda"}, {{1, 4}}},  // code points, not UTF-16 units
      // Overlapping and touching hits are one mark.
      {"個人情報保護法の改正", {"個人情報", "保護法", "情報保護"}, {{0, 7}}},
      {"民法、民法", {"民法"}, {{0, 2}, {3, 5}}},
      {"印紙税の話", {"電子帳簿保存法", ""}, {}},
      {"", {"NDA"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hit_spans(c.text, c.keywords), c.spans);
  }
}

TEST(HitSpans, StoredHitsSplitAtTheRunsSeparator) {
  EXPECT_EQ(split_hit_keywords("株主総会、会社法、民法"), (Hits{"株主総会", "会社法", "民法"}));
  EXPECT_EQ(split_hit_keywords("NDA"), Hits{"NDA"});
  EXPECT_EQ(split_hit_keywords("、a、、b、"), (Hits{"a", "b"}));
  EXPECT_TRUE(split_hit_keywords("").empty());
}

}  // namespace
}  // namespace norta::services
