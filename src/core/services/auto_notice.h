#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "services/run_report.h"
#include "services/source_health.h"

// What the program tells after a check it made by itself: the status line, one desktop notice
// of what arrived, and one of a source that has just turned failing. Pure texts and targets, so
// the window only shows them.
namespace norta::services {

inline constexpr const char* AUTO_STATUS_PREFIX = "自動確認 ";

// "自動確認 14:00：追加 3 件", with 「（一部失敗）」 after a check in which some sources failed,
// or "自動確認 14:00：取得失敗" after one that heard from none. `time` is "HH:MM".
std::string auto_status_text(const RunReport& report, const std::string& time);

// A desktop notice and what clicking it shows.
struct Notice {
  std::string title;
  std::string text;
  // The article to select; none for a notice about sources.
  std::optional<std::int64_t> article_id;
};

// 「新着 5 件（高 2 件）」 and the title of the first 高 article (of the first article when none is
// 高), which a click selects. `rows` are the added articles in the list's order (the highest
// importance first). None when nothing was added.
std::optional<Notice> arrival_notice(const std::vector<db::ListRow>& rows);
// The same from the store: the articles listed with no filter whose id is above `last_id_before`
// (the highest id before the check).
std::optional<Notice> read_arrival_notice(const db::Store& store, std::int64_t last_id_before);
// The highest article id stored, 0 for none.
std::int64_t highest_article_id(const db::Store& store);

// One notice for the sources that turned failing (`health` of those sources); none for none.
std::optional<Notice> failing_notice(const std::vector<SourceHealth>& turned_failing);

// The unread articles the list shows with no filter (those hidden as 対象外 left out), and of
// them the unread 高 ones.
struct UnreadCounts {
  std::int64_t unread = 0;
  std::int64_t unread_high = 0;
};
UnreadCounts count_unread(const db::Store& store);
// "Quorvix ノルタ（未読 12）", or "Quorvix ノルタ" with nothing unread.
std::string window_title_with_unread(std::int64_t unread);

}  // namespace norta::services
