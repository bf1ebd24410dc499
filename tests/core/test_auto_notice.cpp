// What the program tells after a check it made by itself: the status line, the notice of what
// arrived and where its click leads, the notice of a source turned failing, and the unread
// counts of the window title and the tray.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/database.h"
#include "services/auto_notice.h"
#include "services/run_report.h"
#include "support/temp_dir.h"

namespace norta::services {
namespace {

db::ListRow list_row(std::int64_t id, std::int64_t importance, const char* title) {
  db::ListRow r;
  r.id = id;
  r.importance = importance;
  r.title = title;
  return r;
}

TEST(AutoNotice, ArrivalNamesTheCountTheHighOnesAndTheFirstHighTitle) {
  EXPECT_FALSE(arrival_notice({}));  // a check that added nothing tells nothing

  const auto mixed =
      arrival_notice({list_row(7, 3, "改正下請法の施行"), list_row(4, 3, "二件目"),
                      list_row(9, 2, "中"), list_row(2, 1, "低"), list_row(3, 2, "中二")});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->title, "新着 5 件（高 2 件）");
  EXPECT_EQ(mixed->text, "改正下請法の施行");
  EXPECT_EQ(mixed->article_id, 7);

  const auto none_high = arrival_notice({list_row(5, 2, "中の記事"), list_row(6, 1, "低")});
  ASSERT_TRUE(none_high);
  EXPECT_EQ(none_high->title, "新着 2 件");
  EXPECT_EQ(none_high->text, "中の記事");
  EXPECT_EQ(none_high->article_id, 5);
}

TEST(AutoNotice, StatusLineOfAnAutomaticCheck) {
  RunReport report;
  report.outcome = RunOutcome::added;
  report.totals.added = 3;
  EXPECT_EQ(auto_status_text(report, "14:00"), "自動確認 14:00：追加 3 件");
  report.totals.failed = 1;
  report.outcome = RunOutcome::some_failed;
  EXPECT_EQ(auto_status_text(report, "14:00"), "自動確認 14:00：追加 3 件（一部失敗）");
  report.outcome = RunOutcome::all_failed;
  EXPECT_EQ(auto_status_text(report, "09:05"), "自動確認 09:05：取得失敗");
}

TEST(AutoNotice, FailingNoticeNamesEachSourceOnce) {
  EXPECT_FALSE(failing_notice({}));
  SourceHealth nta;
  nta.source_name = "国税庁";
  nta.sentence = "3回続けて取得できませんでした";
  const auto notice = failing_notice({nta});
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->text, "国税庁 — 3回続けて取得できませんでした");
  EXPECT_FALSE(notice->article_id);
}

db::NewArticle article(const std::string& url, int importance, const char* keywords) {
  db::NewArticle a;
  a.url = url;
  a.title = "記事 " + url;
  a.importance = importance;
  a.hit_keywords = keywords;
  a.source = "消費者庁";
  return a;
}

TEST(AutoNotice, UnreadCountsLeaveOutWhatTheListHidesAsOutOfScope) {
  testing::TempDir dir;
  const db::Store store{dir.path(), std::nullopt};
  db::initialize_db(store);
  EXPECT_EQ(highest_article_id(store), 0);
  EXPECT_EQ(window_title_with_unread(count_unread(store).unread), "Quorvix ノルタ");

  db::upsert_articles(store, {article("https://a.example/1", 3, "景品表示法"),
                              article("https://a.example/2", 3, "景品表示法"),
                              article("https://a.example/3", 2, "会社法"),
                              // every hit keyword is one the user does not watch: 対象外
                              article("https://a.example/4", 3, "誰も監視しない語")});
  const std::int64_t before = highest_article_id(store);
  const auto ids = db::fetch_article_ids(store, db::ArticleFilters{}).ids;
  db::update_article_status(store, ids.front(), db::STATUS_CHECKED);  // a 高 one, read
  const UnreadCounts counts = count_unread(store);
  EXPECT_EQ(counts.unread, 2);
  EXPECT_EQ(counts.unread_high, 1);
  EXPECT_EQ(window_title_with_unread(counts.unread), "Quorvix ノルタ（未読 2）");

  EXPECT_FALSE(read_arrival_notice(store, before));
  db::upsert_articles(store, {article("https://a.example/5", 2, "会社法"),
                              article("https://a.example/6", 3, "民法"),
                              article("https://a.example/7", 3, "誰も監視しない語")});
  const auto notice = read_arrival_notice(store, before);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "新着 2 件（高 1 件）");  // the 対象外 one is not news either
  EXPECT_EQ(notice->text, "記事 https://a.example/6");
}

}  // namespace
}  // namespace norta::services
