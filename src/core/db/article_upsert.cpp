#include "db/database.h"

#include <algorithm>

#include "db/search_index.h"
#include "db/store_parts.h"
#include "db/team_store.h"

namespace norta::db {

UpsertResult upsert_articles(const Store& store, const std::vector<NewArticle>& batch,
                             const BusyWait& wait) {
  UpsertResult result;
  if (batch.empty()) return result;
  if (store.team) return team::upsert_articles(*store.team, batch, wait);
  Connection conn(get_db_path(store));
  if (wait.deadline) conn.set_busy_deadline(*wait.deadline, wait.cancel);
  Transaction tx(conn, true);
  const std::string now = now_iso();
  // The stored articles of an address: the same text, or the same key (an address that differs
  // only in the scheme, the host's letter case or a default port). Stored duplicates all count.
  auto stored = conn.prepare(
      "SELECT id, deadline FROM articles WHERE url = ?1 UNION "
      "SELECT a.id, a.deadline FROM article_url_keys k JOIN articles a ON a.id = k.article_id "
      "WHERE k.url_key = ?2");
  // An address whose article the user deleted is not added again, in any of its spellings.
  auto deleted = conn.prepare(
      "SELECT 1 FROM deleted_urls WHERE url = ?1 UNION ALL "
      "SELECT 1 FROM deleted_url_keys WHERE url_key = ?2 LIMIT 1");
  auto insert = conn.prepare(
      "INSERT INTO articles (title, summary, source, published_date, url, category, importance, "
      "hit_keywords, hit_reason, expected_checks, status, user_memo, created_at, updated_at, "
      "source_type, external_id, fetched_at, importance_reason, deadline) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '未読', '', ?, ?, ?, ?, ?, ?, ?)");
  auto set_deadline = conn.prepare("UPDATE articles SET deadline = ? WHERE id = ?");
  auto record_change = conn.prepare(
      "INSERT INTO deadline_changes (article_id, old_deadline, new_deadline, seen_at) "
      "VALUES (?, ?, ?, ?)");
  std::vector<std::int64_t> added_ids;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const NewArticle& r = batch[i];
    const std::string url = text::trim(r.url.value_or(""));
    if (url.empty()) {
      ++result.error;
      continue;
    }
    const std::string key = text::web_address_key(url);
    try {
      std::vector<std::pair<std::int64_t, std::optional<std::string>>> found;
      stored.reset();
      stored.bind(1, url).bind(2, key);
      while (stored.step()) found.emplace_back(stored.int_at(0), stored.optional_text_at(1));
      if (!found.empty()) {
        // A call whose deadline was moved: the stored row takes the new deadline, and nothing
        // else of it changes. An unreadable deadline replaces nothing.
        const bool readable = r.deadline && !r.deadline->empty();
        int changed = 0;
        conn.exec("SAVEPOINT deadline");
        try {
          for (const auto& [id, old] : found) {
            if (!readable || old == r.deadline) continue;
            if (std::find(added_ids.begin(), added_ids.end(), id) != added_ids.end()) continue;
            set_deadline.reset();
            set_deadline.bind(1, *r.deadline).bind(2, id);
            set_deadline.run();
            // A row without a deadline, or with one that could not be read, only learns it.
            if (!old || old->empty()) continue;
            record_change.reset();
            record_change.bind(1, id).bind_optional(2, old).bind(3, *r.deadline).bind(4, now);
            record_change.run();
            ++changed;
          }
          conn.exec("RELEASE deadline");
        } catch (const DatabaseError&) {
          if (conn.in_transaction()) {
            conn.exec("ROLLBACK TO deadline");
            conn.exec("RELEASE deadline");
          }
          throw;
        }
        if (changed > 0) ++result.deadline_changed;
        ++result.skipped;
        continue;
      }
      deleted.reset();
      deleted.bind(1, url).bind(2, key);
      if (deleted.step()) {
        ++result.skipped;
        continue;
      }
      insert.reset();
      const std::string title = text::cp_substr(r.title.value_or(""), 0, MAX_STORED_TITLE_CHARS);
      insert.bind(1, title).bind(2, r.summary.value_or(""));
      insert.bind(3, r.source.value_or("")).bind(4, r.published_date.value_or(""));
      insert.bind(5, url).bind(6, r.category.value_or(""));
      insert.bind(7, r.importance.value_or(2)).bind(8, r.hit_keywords.value_or(""));
      insert.bind(9, r.hit_reason.value_or(""));
      insert.bind(10, r.expected_checks.value_or(EXPECTED_CHECKS_DEFAULT));
      insert.bind(11, now).bind(12, now).bind(13, r.source_type.value_or(""));
      insert.bind(14, r.external_id.value_or("")).bind(15, now);
      insert.bind_optional(16, r.importance_reason);
      insert.bind_optional(17, r.deadline);
      // The article, its search text and its address key are stored together or not at all.
      conn.exec("SAVEPOINT article");
      try {
        insert.run();
        const std::int64_t id = conn.last_insert_rowid();
        index_article(conn, id);
        remember_article_key(conn, id, url);
        conn.exec("RELEASE article");
        added_ids.push_back(id);
      } catch (const DatabaseError&) {
        // Without the transaction the savepoint is gone as well; the caller sees to that.
        if (conn.in_transaction()) {
          conn.exec("ROLLBACK TO article");
          conn.exec("RELEASE article");
        }
        throw;
      }
      ++result.added;
    } catch (const DatabaseError& e) {
      if (result.store_error.empty()) result.store_error = e.what();
      if (!conn.in_transaction()) {
        // The engine rolled the whole transaction back (a full disk does): nothing after this
        // record may be written one by one outside it.
        count_batch_lost(result, static_cast<int>(batch.size() - i));
        return result;
      }
      ++result.error;
      ++result.store_failed;
    }
  }
  tx.commit();
  return result;
}

}  // namespace norta::db
