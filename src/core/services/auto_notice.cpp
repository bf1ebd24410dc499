#include "services/auto_notice.h"

#include <algorithm>

#include <fmt/format.h>

namespace norta::services {

namespace {

constexpr std::int64_t HIGH = 3;

// The list as it opens with no filter: articles out of scope are hidden there.
db::ArticleFilters unfiltered() {
  db::ArticleFilters filters;
  filters.hide_out_of_scope = true;
  return filters;
}

}  // namespace

std::string auto_status_text(const RunReport& report, const std::string& time) {
  const std::string head = AUTO_STATUS_PREFIX + time + "：";
  if (report.outcome == RunOutcome::fatal || report.outcome == RunOutcome::all_failed) {
    return head + "取得失敗";
  }
  std::string out = head + fmt::format("追加 {} 件", report.totals.added);
  if (report.totals.failed > 0 || report.totals.store_failed > 0) out += "（一部失敗）";
  return out;
}

std::optional<Notice> arrival_notice(const std::vector<db::ListRow>& rows) {
  if (rows.empty()) return std::nullopt;
  const auto high = std::count_if(rows.begin(), rows.end(),
                                  [](const db::ListRow& r) { return r.importance == HIGH; });
  const auto first_high = std::find_if(rows.begin(), rows.end(),
                                       [](const db::ListRow& r) { return r.importance == HIGH; });
  const db::ListRow& shown = first_high != rows.end() ? *first_high : rows.front();
  Notice notice;
  notice.title = high > 0 ? fmt::format("新着 {} 件（高 {} 件）", rows.size(), high)
                          : fmt::format("新着 {} 件", rows.size());
  notice.text = shown.title;
  notice.article_id = shown.id;
  return notice;
}

std::optional<Notice> read_arrival_notice(const db::Store& store, std::int64_t last_id_before) {
  const db::ArticleIds listed = db::fetch_article_ids(store, unfiltered());
  std::vector<std::int64_t> added;
  for (const std::int64_t id : listed.ids) {
    if (id > last_id_before) added.push_back(id);
  }
  return arrival_notice(db::fetch_list_rows(store, added));
}

std::int64_t highest_article_id(const db::Store& store) {
  const db::ArticleIds all = db::fetch_article_ids(store, db::ArticleFilters{});
  return all.ids.empty() ? 0 : *std::max_element(all.ids.begin(), all.ids.end());
}

std::optional<Notice> failing_notice(const std::vector<SourceHealth>& turned_failing) {
  if (turned_failing.empty()) return std::nullopt;
  Notice notice;
  notice.title = "取得できないソースがあります";
  for (const SourceHealth& h : turned_failing) {
    if (!notice.text.empty()) notice.text += "\n";
    notice.text += h.source_name + " — " + h.sentence;
  }
  return notice;
}

UnreadCounts count_unread(const db::Store& store) {
  // Read after every change of the list: only the unread rows are read, which the status index
  // finds, and in a store that is worked through they are few.
  db::ArticleFilters unread = unfiltered();
  unread.status = db::STATUS_UNREAD;
  UnreadCounts counts;
  counts.unread = db::fetch_article_ids(store, unread).unread;
  unread.importance = "高";
  counts.unread_high = db::fetch_article_ids(store, unread).unread;
  return counts;
}

std::string window_title_with_unread(std::int64_t unread) {
  if (unread <= 0) return "Quorvix ノルタ";
  return fmt::format("Quorvix ノルタ（未読 {}）", unread);
}

}  // namespace norta::services
