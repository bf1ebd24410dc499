/*
 * Checks the importance rating, where judge returns a level from 1 to 3 for a title, summary and
 * source type. rate returns the same level together with a reason that names the deciding word and
 * the field it stood in, and a high rating writes one debug line to the importance logger. High
 * words are looked for before low words, a public comment item is raised from 1 to 2, and an item
 * with no listed word gets 2. Matching is exact: there is no case or width folding, and a word
 * split between the title and the summary does not count.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/importance.h"
#include "support/captured_log.h"

namespace norta::services {
namespace {

TEST(Importance, RatingRules) {
  // Each row is one input triple and the level judge must return, with 3 paired with 高 in the
  // reason test and 1 treated as low.
  struct Case {
    const char* title;
    const char* summary;
    const char* source_type;
    int expected;
  };
  // The Q&A rows show that the full-width and ASCII forms of Q&A both rate low while lower-case
  // q&a does not, and FIT matches only as upper-case ASCII.
  const std::vector<Case> cases = {
      {"改正法の施行について", "お知らせ", "省庁RSS", 3},  // high words come first
      {"説明会のお知らせ", "", "パブコメ", 2},             // public comments are never low
      {"説明会のお知らせ", "", "省庁RSS", 1},
      {"説明会のお知らせ", "", "省庁HTML", 1},
      {"説明会のお知らせ", "", "", 1},
      {"〇〇規則の改正案に対する意見募集", "", "パブコメ", 3},
      {"定例会見の記録", "", "省庁HTML", 2},
      {"", "", "", 2},
      {"よくある質問（Ｑ＆Ａ）", "", "省庁HTML", 1},
      {"よくある質問（Q&A）", "", "省庁HTML", 1},
      {"よくある質問（q&a）", "", "省庁HTML", 2},  // exact, case-sensitive
      {"ＦＩＴ制度の概要", "", "省庁HTML", 2},     // no width folding either
      {"FIT制度の概要", "", "省庁HTML", 3},
      {"fit制度の概要", "", "省庁HTML", 2},
      {"制度の改正", "法に関する解説", "省庁HTML", 2},  // 改正法 across the line feed
      {"解説", "改正法の要点", "省庁HTML", 3},          // the summary counts
      {"資料", "FAQを更新", "省庁HTML", 1},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels a failure with the row's three inputs, since the level alone does not
    // say which row failed.
    SCOPED_TRACE(std::string(c.title) + " | " + c.summary + " | " + c.source_type);
    EXPECT_EQ(judge(c.title, c.summary, c.source_type), c.expected);
  }
}

TEST(Importance, ReasonNamesTheDecidingWordAndWhereItStood) {
  struct Case {
    const char* title;
    const char* summary;
    const char* source_type;
    int importance;
    const char* reason;
  };
  // Among several high words in one field, the one listed first in HIGH_WORDS is reported, not the
  // one occurring first in the text. A word in the title is preferred to one in the summary.
  const std::vector<Case> cases = {
      {"改正法の施行について", "お知らせ", "省庁RSS", 3, "「施行」（タイトル）"},
      {"解説", "改正法の要点", "省庁RSS", 3, "「改正法」（概要）"},
      {"民法の解説", "民法の改正", "省庁RSS", 3, "「民法」（タイトル）"},  // in both: the title
      {"措置命令について", "", "省庁HTML", 3, "「命令」（タイトル）"},     // the first listed word
      {"改正案に対する意見募集", "", "パブコメ", 3, "「改正案」（タイトル）"},
      {"資料", "FAQを更新", "省庁HTML", 1, "「FAQ」（概要）"},
      {"説明会のお知らせ", "", "省庁HTML", 1, "「お知らせ」（タイトル）"},
      {"説明会のお知らせ", "", "パブコメ", 2, "パブリックコメント（低にしない）"},
      {"定例会見の記録", "", "パブコメ", 2, "該当語なし（標準）"},
      {"定例会見の記録", "", "省庁HTML", 2, "該当語なし（標準）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " | " + c.summary + " | " + c.source_type);
    // rate gives the level and its reason together, while judge in the first test is checked only
    // for the level.
    const Rating r = rate(c.title, c.summary, c.source_type);
    EXPECT_EQ(r.importance, c.importance);
    EXPECT_EQ(r.reason, c.reason);
  }
}

// A word list one entry short would hold an empty word, which occurs in every text.
TEST(Importance, WordListsHaveNoEmptyEntry) {
  for (auto w : detail::HIGH_WORDS) EXPECT_FALSE(w.empty());
  for (auto w : detail::LOW_WORDS) EXPECT_FALSE(w.empty());
}

TEST(Importance, DebugLineNamesTheFirstListedWordAndCutsTheTitle) {
  struct Case {
    std::string title;
    std::string line;
  };
  // The title starts with a character outside the Basic Multilingual Plane, and the expected line
  // keeps exactly 30 code points of it, up to 予定. The cut therefore counts characters and never
  // splits that leading one.
  const std::string long_title =
      "𠮷野家の課徴金納付命令について（第一報）追って詳細を公表予定の案件一覧です";
  const std::vector<Case> cases = {
      // 命令 stands before 課徴金 and 課徴金納付命令 in the list.
      {long_title,
       "重要度=高 (word=命令) title=𠮷野家の課徴金納付命令について（第一報）追って詳細を公表予定"},
      {"施行日", "重要度=高 (word=施行) title=施行日"},
  };
  for (const Case& c : cases) {
    // Each row opens its own capture and expects exactly one record from its judge call.
    testing::CapturedLog log;
    // Called without a source type, and both titles hold a high word, so the level is 3.
    EXPECT_EQ(judge(c.title, ""), 3);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].logger, "importance");
    EXPECT_EQ(records[0].level, spdlog::level::debug);
    EXPECT_EQ(records[0].message, c.line);
  }
  // A title rated low writes no record at all.
  testing::CapturedLog quiet;
  judge("お知らせ", "");
  EXPECT_TRUE(quiet.records().empty());
}

}  // namespace
}  // namespace norta::services
