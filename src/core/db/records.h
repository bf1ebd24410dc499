#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norta::db {

// One row of `articles` as the store hands it out; a column holding NULL has no value.
struct Article {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> summary;
  std::optional<std::string> source;
  std::optional<std::string> published_date;
  std::optional<std::string> url;
  std::optional<std::string> category;
  std::optional<std::int64_t> importance;
  std::optional<std::string> hit_keywords;
  std::optional<std::string> hit_reason;
  std::optional<std::string> expected_checks;
  std::optional<std::string> status;
  std::optional<std::string> user_memo;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> source_type;
  std::optional<std::string> external_id;
  std::optional<std::string> fetched_at;
  // Why the item got its importance; none for rows stored before the reason was kept.
  std::optional<std::string> importance_reason;
  // A public comment call's deadline, Japan time "2026-12-25T23:59:00"; empty when the call's
  // deadline line could not be read; none for other items and rows stored before deadlines were
  // kept.
  std::optional<std::string> deadline;
  // The deadline a later run replaced (the latest change), read by id only; none when the
  // deadline never changed.
  std::optional<std::string> previous_deadline;
  // On the team store, who last set the status and the memo, and when (local time, as
  // updated_at); none on the local store, which records no one.
  std::optional<std::string> status_by;
  std::optional<std::string> status_at;
  std::optional<std::string> memo_by;
  std::optional<std::string> memo_at;
};

// One record of an insert batch. A field left without value takes the store's default.
struct NewArticle {
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::string> source;
  std::optional<std::string> published_date;
  std::optional<std::string> url;
  std::optional<std::string> category;
  std::optional<std::int64_t> importance;
  std::optional<std::string> hit_keywords;
  std::optional<std::string> hit_reason;
  std::optional<std::string> expected_checks;
  std::optional<std::string> source_type;
  std::optional<std::string> external_id;
  std::optional<std::string> importance_reason;
  std::optional<std::string> deadline;
};

// One row of `keywords`. `enabled` is 1 (watched) or 0.
struct Keyword {
  std::int64_t id = 0;
  std::string text;
  std::string category;
  int enabled = 1;
};

// What the article list shows of one article: its id and the seven listed columns.
struct ListRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> importance;
  std::optional<std::string> published_date;
  std::optional<std::string> category;
  std::optional<std::string> source;
  std::string title;
  std::optional<std::string> hit_keywords;
  std::optional<std::string> status;
  std::optional<std::string> deadline;
};

// The list's filters as the filter bar holds them; "すべて" or an empty text switches one off.
struct ArticleFilters {
  std::string status = "すべて";
  std::string importance = "すべて";
  std::string source_type = "すべて";
  std::string source = "すべて";
  bool hide_low = false;
  // The search box's text (parse_search): every word must occur in the article's title,
  // summary, source, hit keywords or memo. Empty or blank: no search.
  std::string search;
  // Only calls whose deadline has not passed (「募集中のみ」).
  bool open_only = false;
  // Leaves out the articles none of whose hit keywords is switched on any more (a keyword
  // switched off or deleted since); articles without hit keywords stay.
  bool hide_out_of_scope = false;
};

// The ordered ids of the articles that pass the filters, and how many of them are unread.
struct ArticleIds {
  std::vector<std::int64_t> ids;
  std::int64_t unread = 0;
  // The articles that passed the filters but were left out by hide_out_of_scope.
  std::int64_t hidden = 0;
};

// Counts over all stored articles, whatever the filters.
struct ListTotals {
  std::int64_t total = 0;
  std::int64_t unread = 0;
};

struct ArticleCounts {
  std::int64_t total = 0;
  std::int64_t unread = 0;
  std::int64_t memo_count = 0;
};

struct UpsertResult {
  int added = 0;
  int skipped = 0;
  int error = 0;
  // The part of `error` that the engine refused (a full disk, a lock past the wait), as
  // against records without an address; and the engine's first message for them.
  int store_failed = 0;
  std::string store_error;
  // Of `skipped`: stored calls whose deadline this batch changed.
  int deadline_changed = 0;
};

// Titles are stored cut to this many characters; summaries are cut before they get here.
inline constexpr std::size_t MAX_STORED_TITLE_CHARS = 500;

}  // namespace norta::db
