/*
 * Writes to the articles: status changes and their undo, memo saves, deletions and their undo,
 * clearing the store, and the run lease. Most functions pass the work to the team store when one
 * is set; otherwise they open their own connection to the local file and do multi-row work in one
 * write transaction that commits at the end. A deletion remembers the address in deleted_urls and
 * deleted_url_keys and drops the row's search entry and address key. change_articles_status and
 * delete_articles return exactly what restore_articles_status and restore_articles need to undo
 * them.
 */
#include "db/database.h"

#include <algorithm>
#include <optional>

#include "db/search_index.h"
#include "db/source_runs.h"
#include "db/store_parts.h"
#include "db/team_store.h"

namespace norta::db {

std::int64_t clear_articles(const Store& store) {
  if (store.team) return team::clear_articles(*store.team);
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  // Counted inside the transaction before the delete, so the returned number is the number of rows
  // removed.
  const std::int64_t n = count_rows(conn, "articles");
  conn.exec("DELETE FROM articles");
  conn.exec("DELETE FROM deleted_urls");  // starting over: every address may come back
  conn.exec("DELETE FROM deleted_url_keys");
  conn.exec("DELETE FROM article_url_keys");
  conn.exec("DELETE FROM deadline_changes");
  clear_validators(conn);  // the next run reads every page in full
  clear_search_index(conn);
  // Resets the last check to the same not-yet-checked marker that initialize_db writes for a new
  // store.
  conn.exec("INSERT OR REPLACE INTO app_state (key, value) VALUES ('last_checked', '未確認')");
  conn.exec("DELETE FROM app_state WHERE key IN ('last_failed_check', 'last_check_partly_failed')");
  tx.commit();
  return n;
}

void update_article_status(const Store& store, std::int64_t article_id, std::string_view status) {
  if (store.team) {
    team::change_articles_status(*store.team, std::span(&article_id, 1), status);
    return;
  }
  Connection conn(get_db_path(store));
  // A single statement needs no transaction; an unknown id changes nothing and is not reported.
  auto s = conn.prepare("UPDATE articles SET status = ?, updated_at = ? WHERE id = ?");
  s.bind(1, status).bind(2, now_iso()).bind(3, article_id);
  s.run();
}

void update_articles_status(const Store& store, std::span<const std::int64_t> article_ids,
                            std::string_view status) {
  if (article_ids.empty()) return;
  if (store.team) {
    team::change_articles_status(*store.team, article_ids, status);
    return;
  }
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  auto s = conn.prepare("UPDATE articles SET status = ?, updated_at = ? WHERE id = ?");
  // One stamp for the whole batch, so every row changed together carries the same updated_at.
  const std::string stamp = now_iso();
  for (const std::int64_t id : article_ids) {
    s.bind(1, status).bind(2, std::string_view(stamp)).bind(3, id);
    s.run();
    // Readies the reused statement for the next id's bindings.
    s.reset();
  }
  tx.commit();
}

bool update_article_memo(const Store& store, std::int64_t article_id, std::string_view memo) {
  if (store.team) return team::update_article_memo(*store.team, article_id, memo);
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  auto s = conn.prepare("UPDATE articles SET user_memo = ?, updated_at = ? WHERE id = ?");
  s.bind(1, memo).bind(2, now_iso()).bind(3, article_id);
  s.run();
  // Read right after the update, before index_article writes anything, so it counts only the memo
  // row.
  const bool found = conn.changes() > 0;
  // Refreshes this row's search entry from the stored fields, now including the new memo.
  if (found) index_article(conn, article_id);
  tx.commit();
  return found;
}

MemoSave save_article_memo(const Store& store, std::int64_t article_id, std::string_view read,
                           std::string_view memo) {
  if (store.team) return team::save_article_memo(*store.team, article_id, read, memo);
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  // Compare-and-set: the row changes only while its memo, NULL read as empty, still equals `read`.
  // For example, read "a" and memo "b": stored "a" is saved, stored "c" gives a conflict carrying
  // "c", and stored "b" writes nothing but still counts as saved.
  auto s = conn.prepare(
      "UPDATE articles SET user_memo = ?, updated_at = ? WHERE id = ? AND "
      "COALESCE(user_memo, '') = ?");
  s.bind(1, memo).bind(2, now_iso()).bind(3, article_id).bind(4, read);
  s.run();
  MemoSave out;
  if (conn.changes() > 0) {
    index_article(conn, article_id);
    tx.commit();
    return out;
  }
  // No row changed, so this read tells apart a missing article, a different memo and one already
  // equal to `memo`.
  auto now = conn.prepare("SELECT COALESCE(user_memo, '') FROM articles WHERE id = ?");
  now.bind(1, article_id);
  if (!now.step()) {
    out.outcome = MemoSave::Outcome::gone;
  } else if (std::string stored = now.optional_text_at(0).value_or(""); stored != memo) {
    out.outcome = MemoSave::Outcome::conflict;
    out.stored = std::move(stored);
  }
  // On these paths nothing was written, so the transaction is left uncommitted.
  return out;
}

RunLease take_run_lease(const Store& store, std::chrono::seconds ttl) {
  if (store.team) return team::take_run_lease(*store.team, ttl);
  // The local store grants every request, with no holder and the current time cut to 19
  // characters, the seconds-precision form shown in RunLease.
  return RunLease{true, {}, now_iso().substr(0, 19)};
}

bool renew_run_lease(const Store& store, std::chrono::seconds ttl) {
  if (store.team) return team::renew_run_lease(*store.team, ttl);
  return true;
}

void release_run_lease(const Store& store) {
  if (store.team) team::release_run_lease(*store.team);
}

bool delete_article(const Store& store, std::int64_t article_id) {
  // An empty list of deleted records means no article had this id.
  if (store.team)
    return !team::delete_articles(*store.team, std::span(&article_id, 1), false).empty();
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  // The address is remembered, so the next run does not bring the article back as unread.
  auto remember = conn.prepare(
      "INSERT OR IGNORE INTO deleted_urls (url) "
      "SELECT url FROM articles WHERE id = ? AND url IS NOT NULL AND url != ''");
  remember.bind(1, article_id);
  remember.run();
  {
    // The address is read again because url_key is computed in the program, not in SQL.
    auto stored =
        conn.prepare("SELECT url FROM articles WHERE id = ? AND url IS NOT NULL AND url != ''");
    stored.bind(1, article_id);
    if (stored.step()) {
      const std::string url = stored.text_at(0);
      auto key =
          conn.prepare("INSERT OR IGNORE INTO deleted_url_keys (url, url_key) VALUES (?, ?)");
      key.bind(1, url).bind(2, url_key(url));
      key.run();
    }
  }
  auto s = conn.prepare("DELETE FROM articles WHERE id = ?");
  s.bind(1, article_id);
  s.run();
  // Read right after the delete, before the side-table deletes change the count.
  const bool deleted = conn.changes() > 0;
  // Side rows are removed only when the article existed.
  if (deleted) {
    unindex_article(conn, article_id);
    for (const char* sql : {"DELETE FROM article_url_keys WHERE article_id = ?",
                            "DELETE FROM deadline_changes WHERE article_id = ?"}) {
      auto side = conn.prepare(sql);
      side.bind(1, article_id);
      side.run();
    }
  }
  tx.commit();
  return deleted;
}

namespace {

// The one place a remembered address is let go, so that the next run may add it again.
void forget_deleted_address(Connection& conn, const std::optional<std::string>& url) {
  // NULL and empty addresses are never remembered, so there is nothing to forget.
  if (!url || url->empty()) return;
  for (const char* sql :
       {"DELETE FROM deleted_urls WHERE url = ?", "DELETE FROM deleted_url_keys WHERE url = ?"}) {
    auto s = conn.prepare(sql);
    s.bind(1, std::string_view(*url));
    s.run();
  }
}

}  // namespace

std::vector<StatusBefore> change_articles_status(const Store& store,
                                                 std::span<const std::int64_t> article_ids,
                                                 std::string_view status) {
  std::vector<StatusBefore> before;
  // Checked before the team branch, so empty input never reaches the team store.
  if (article_ids.empty()) return before;
  if (store.team) return team::change_articles_status(*store.team, article_ids, status);
  before.reserve(article_ids.size());
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  auto read = conn.prepare("SELECT status, updated_at FROM articles WHERE id = ?");
  auto write = conn.prepare("UPDATE articles SET status = ?, updated_at = ? WHERE id = ?");
  const std::string stamp = now_iso();
  for (const std::int64_t id : article_ids) {
    read.reset();
    read.bind(1, id);
    // Missing ids are skipped and left out of the result, so an undo never touches them.
    if (!read.step()) continue;
    // The local store does not record who set the status or when, so those two fields stay empty.
    before.push_back(StatusBefore{id, read.optional_text_at(0), read.optional_text_at(1), {}, {}});
    write.reset();
    write.bind(1, status).bind(2, std::string_view(stamp)).bind(3, id);
    write.run();
  }
  tx.commit();
  return before;
}

void restore_articles_status(const Store& store, std::span<const StatusBefore> before) {
  if (before.empty()) return;
  if (store.team) {
    team::restore_articles_status(*store.team, before);
    return;
  }
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  auto s = conn.prepare("UPDATE articles SET status = ?, updated_at = ? WHERE id = ?");
  for (const StatusBefore& b : before) {
    s.reset();
    // bind_optional writes NULL back where the field was NULL.
    s.bind_optional(1, b.status).bind_optional(2, b.updated_at).bind(3, b.id);
    s.run();
  }
  tx.commit();
}

std::vector<Article> delete_articles(const Store& store,
                                     std::span<const std::int64_t> article_ids) {
  std::vector<Article> deleted;
  if (article_ids.empty()) return deleted;
  if (store.team) return team::delete_articles(*store.team, article_ids, true);
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  // The whole row is read so that restore_articles can reinsert every field.
  auto read = conn.prepare("SELECT * FROM articles WHERE id = ?");
  const ArticleColumns columns(read);
  auto remember = conn.prepare("INSERT OR IGNORE INTO deleted_urls (url) VALUES (?)");
  auto remember_key =
      conn.prepare("INSERT OR IGNORE INTO deleted_url_keys (url, url_key) VALUES (?, ?)");
  auto remove = conn.prepare("DELETE FROM articles WHERE id = ?");
  auto remove_key = conn.prepare("DELETE FROM article_url_keys WHERE article_id = ?");
  for (const std::int64_t id : article_ids) {
    read.reset();
    read.bind(1, id);
    // Ids no longer stored are skipped and left out of the result.
    if (!read.step()) continue;
    Article article = columns.read(read);
    if (article.url && !article.url->empty()) {
      remember.reset();
      remember.bind(1, std::string_view(*article.url));
      remember.run();
      // Every spelling of the address, at once: not only after the next start's repair.
      remember_key.reset();
      remember_key.bind(1, std::string_view(*article.url)).bind(2, url_key(*article.url));
      remember_key.run();
    }
    remove.reset();
    remove.bind(1, id);
    remove.run();
    remove_key.reset();
    remove_key.bind(1, id);
    remove_key.run();
    unindex_article(conn, id);
    // The record is moved into the result only after its row and side rows are gone.
    deleted.push_back(std::move(article));
  }
  tx.commit();
  return deleted;
}

void restore_articles(const Store& store, std::span<const Article> articles) {
  if (articles.empty()) return;
  if (store.team) {
    team::restore_articles(*store.team, articles);
    return;
  }
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  // Inserts the original id explicitly; if that id is taken, the insert throws and the uncommitted
  // transaction writes none of the articles.
  auto insert = conn.prepare(
      "INSERT INTO articles (id, title, summary, source, published_date, url, category, "
      "importance, hit_keywords, hit_reason, expected_checks, status, user_memo, created_at, "
      "updated_at, source_type, external_id, fetched_at, importance_reason, deadline) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const Article& a : articles) {
    insert.reset();
    insert.bind(1, a.id).bind(2, std::string_view(a.title)).bind_optional(3, a.summary);
    insert.bind_optional(4, a.source).bind_optional(5, a.published_date);
    insert.bind_optional(6, a.url).bind_optional(7, a.category);
    insert.bind_optional(8, a.importance).bind_optional(9, a.hit_keywords);
    insert.bind_optional(10, a.hit_reason).bind_optional(11, a.expected_checks);
    insert.bind_optional(12, a.status).bind_optional(13, a.user_memo);
    insert.bind_optional(14, a.created_at).bind_optional(15, a.updated_at);
    insert.bind_optional(16, a.source_type).bind_optional(17, a.external_id);
    insert.bind_optional(18, a.fetched_at).bind_optional(19, a.importance_reason);
    insert.bind_optional(20, a.deadline);
    insert.run();
    index_article(conn, a.id);
    // Rebuilds the address key that the deletion removed, so the duplicate check sees the article
    // again.
    if (a.url && !a.url->empty()) remember_article_key(conn, a.id, *a.url);
    // Without this step, the next run would still treat the restored address as deleted.
    forget_deleted_address(conn, a.url);
  }
  tx.commit();
}

}  // namespace norta::db
