/*
 * Changes team articles and undoes those changes: status, memo, deletion, restore and clearing.
 * Shared helpers keep the search index, URL keys and deleted-address lists in step with the
 * articles table. Each public function runs its work in one transaction inside TeamStore::with,
 * and those that add or remove articles or addresses first take lock_article_writes. Changes that
 * can be undone return what they replaced, in the caller's id order, and the restore functions
 * write those values back.
 */
#include <optional>
#include <unordered_map>

#include "db/search_index.h"
#include "db/store_parts.h"
#include "db/team_parts.h"
#include "db/team_store.h"

namespace norta::db::team {

namespace {

// The memo write of one article, recording who wrote it and when; the caller may add conditions.
std::string memo_update(const TeamStore& team, std::int64_t article_id, std::string_view memo,
                        pg::Params& p) {
  // One placeholder feeds both updated_at and memo_at, so the two always match. The member is read
  // under member_mutex_.
  const std::string stamp = p.add(now_iso());
  // The statement ends in its WHERE clause so a caller can append AND conditions, as
  // save_article_memo does.
  return "UPDATE articles SET user_memo = " + p.add(memo) + ", updated_at = " + stamp +
         ", memo_by = " + p.add(team.member()) + ", memo_at = " + stamp +
         " WHERE id = " + p.add(article_id);
}

}  // namespace

// Rereads the row within the current transaction so the index matches what was just written, memo
// included. A missing row indexes nothing, and the upsert keeps one search row per id.
void index_article(pg::Connection& conn, std::int64_t article_id) {
  pg::Params p;
  const std::string id = p.add(article_id);
  const pg::Result r = conn.exec(
      "SELECT title, summary, source, hit_keywords, user_memo FROM articles WHERE id = " + id, p);
  if (r.rows() == 0) return;
  pg::Params w;
  conn.exec(
      "INSERT INTO article_search (id, body) VALUES (" + w.add(article_id) + ", " +
          w.add(search_text(r.view(0, 0), r.view(0, 1), r.view(0, 2), r.view(0, 3), r.view(0, 4))) +
          ") ON CONFLICT (id) DO UPDATE SET body = EXCLUDED.body",
      w);
}

// One key per article: a later call replaces the key rather than adding a row.
void remember_article_key(pg::Connection& conn, std::int64_t article_id, std::string_view url) {
  pg::Params p;
  conn.exec("INSERT INTO article_url_keys (article_id, url_key) VALUES (" + p.add(article_id) +
                ", " + p.add(url_key(url)) +
                ") ON CONFLICT (article_id) DO UPDATE SET url_key = EXCLUDED.url_key",
            p);
}

// ON CONFLICT DO NOTHING makes remembering an address twice harmless. The key table also keeps the
// URL, so restore_articles can remove both entries by URL.
void remember_deleted_address(pg::Connection& conn, std::string_view url) {
  pg::Params p;
  const std::string u = p.add(url);
  conn.exec("INSERT INTO deleted_urls (url) VALUES (" + u + ") ON CONFLICT DO NOTHING", p);
  pg::Params k;
  conn.exec("INSERT INTO deleted_url_keys (url, url_key) VALUES (" + k.add(url) + ", " +
                k.add(url_key(url)) + ") ON CONFLICT DO NOTHING",
            k);
}

std::int64_t clear_articles(TeamStore& team) {
  return team.with([](pg::Connection& conn) {
    pg::Transaction tx(conn);
    lock_article_writes(conn);
    // The count is taken under the lock, so it matches what the deletes remove.
    const std::int64_t n = conn.exec("SELECT COUNT(*) FROM articles").integer(0, 0);
    // The ids keep rising: the sequences are left as they are.
    for (const char* table : {"articles", "deleted_urls", "deleted_url_keys", "article_url_keys",
                              "deadline_changes", "http_validators", "article_search"}) {
      conn.exec(std::string("DELETE FROM ") + table);
    }
    // last_checked is set back to '未確認' and the failure markers are dropped, so no earlier check
    // is reported.
    conn.exec(
        "INSERT INTO app_state (key, value) VALUES ('last_checked', '未確認') "
        "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value");
    conn.exec(
        "DELETE FROM app_state WHERE key IN ('last_failed_check', 'last_check_partly_failed')");
    tx.commit();
    return n;
  });
}

std::vector<StatusBefore> change_articles_status(TeamStore& team,
                                                 std::span<const std::int64_t> article_ids,
                                                 std::string_view status) {
  std::vector<StatusBefore> before;
  if (article_ids.empty()) return before;
  const std::vector<std::int64_t> ids(article_ids.begin(), article_ids.end());
  return team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    pg::Params p;
    const std::string list = p.add_ids(ids);
    // The rows are locked before they are read, so what is handed back for an undo is what
    // this change replaced.
    const pg::Result old = conn.exec(
        "SELECT id, status, updated_at, status_by, status_at FROM articles WHERE id = "
        "ANY(" +
            list + "::bigint[]) ORDER BY id FOR UPDATE",
        p);
    std::unordered_map<std::int64_t, StatusBefore> found;
    for (int i = 0; i < old.rows(); ++i) {
      found[old.integer(i, 0)] =
          StatusBefore{old.integer(i, 0), old.optional_text(i, 1), old.optional_text(i, 2),
                       old.optional_text(i, 3), old.optional_text(i, 4)};
    }
    pg::Params w;
    const std::string stamp = w.add(now_iso());
    // Ids with no row are matched by nothing and are simply absent from the result.
    conn.exec("UPDATE articles SET status = " + w.add(status) + ", updated_at = " + stamp +
                  ", status_by = " + w.add(team.member()) + ", status_at = " + stamp +
                  " WHERE id = ANY(" + w.add_ids(ids) + "::bigint[])",
              w);
    tx.commit();
    // Results follow the caller's order. Erasing each entry makes a repeated id appear once: ids
    // {5,3,5} give {5,3}.
    for (const std::int64_t id : article_ids) {
      const auto it = found.find(id);
      if (it == found.end()) continue;
      before.push_back(it->second);
      found.erase(it);
    }
    return before;
  });
}

// Writes every saved field back as it was, updated_at included, with one UPDATE per entry. A row
// deleted in the meantime updates nothing.
void restore_articles_status(TeamStore& team, std::span<const StatusBefore> before) {
  if (before.empty()) return;
  team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    for (const StatusBefore& b : before) {
      pg::Params p;
      conn.exec("UPDATE articles SET status = " + p.add(b.status) + ", updated_at = " +
                    p.add(b.updated_at) + ", status_by = " + p.add(b.status_by) +
                    ", status_at = " + p.add(b.status_at) + " WHERE id = " + p.add(b.id),
                p);
    }
    tx.commit();
  });
}

bool update_article_memo(TeamStore& team, std::int64_t article_id, std::string_view memo) {
  return team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    pg::Params p;
    // An affected row means the article exists; its search text is rebuilt so the new memo becomes
    // searchable.
    const bool found = conn.exec(memo_update(team, article_id, memo, p), p).affected() > 0;
    if (found) index_article(conn, article_id);
    tx.commit();
    return found;
  });
}

MemoSave save_article_memo(TeamStore& team, std::int64_t article_id, std::string_view read,
                           std::string_view memo) {
  return team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    pg::Params p;
    const std::string sql =
        memo_update(team, article_id, memo, p) + " AND COALESCE(user_memo, '') = " + p.add(read);
    MemoSave out;
    if (conn.exec(sql, p).affected() > 0) {
      index_article(conn, article_id);
      tx.commit();
      return out;
    }
    // The condition failed: the current memo is read to tell a vanished row from another member's
    // edit.
    pg::Params q;
    const pg::Result now =
        conn.exec("SELECT COALESCE(user_memo, ''), memo_by, memo_at FROM articles WHERE id = " +
                      q.add(article_id),
                  q);
    tx.commit();
    if (now.rows() == 0) {
      out.outcome = MemoSave::Outcome::gone;
    } else if (now.view(0, 0) != memo) {
      out.outcome = MemoSave::Outcome::conflict;
      out.stored = now.text(0, 0);
      out.stored_by = now.optional_text(0, 1);
      out.stored_at = now.optional_text(0, 2);
    }
    return out;
  });
}

std::vector<Article> delete_articles(TeamStore& team, std::span<const std::int64_t> article_ids,
                                     bool keep_history) {
  std::vector<Article> deleted;
  if (article_ids.empty()) return deleted;
  const std::vector<std::int64_t> ids(article_ids.begin(), article_ids.end());
  return team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    lock_article_writes(conn);
    pg::Params p;
    // RETURNING hands back the whole rows, so an undo can insert them again under the same ids.
    const pg::Result gone =
        conn.exec(std::string("DELETE FROM articles WHERE id = ANY(") + p.add_ids(ids) +
                      "::bigint[]) RETURNING " + ARTICLE_COLUMNS,
                  p);
    std::unordered_map<std::int64_t, Article> by_id;
    std::vector<std::int64_t> removed;
    for (int i = 0; i < gone.rows(); ++i) {
      Article a = read_article(gone, i);
      // Each deleted address is remembered by text and by key, so later fetches skip it.
      if (a.url && !a.url->empty()) remember_deleted_address(conn, *a.url);
      removed.push_back(a.id);
      by_id.emplace(a.id, std::move(a));
    }
    if (!removed.empty()) {
      std::vector<const char*> sides = {"DELETE FROM article_search WHERE id",
                                        "DELETE FROM article_url_keys WHERE article_id"};
      // With keep_history, deadline_changes rows stay so a restored article keeps its history.
      if (!keep_history) sides.push_back("DELETE FROM deadline_changes WHERE article_id");
      for (const char* sql : sides) {
        pg::Params s;
        conn.exec(std::string(sql) + " = ANY(" + s.add_ids(removed) + "::bigint[])", s);
      }
    }
    tx.commit();
    // Builds the result in caller order, each id at most once, as in change_articles_status.
    for (const std::int64_t id : article_ids) {
      const auto it = by_id.find(id);
      if (it == by_id.end()) continue;
      deleted.push_back(std::move(it->second));
      by_id.erase(it);
    }
    return deleted;
  });
}

void restore_articles(TeamStore& team, std::span<const Article> articles) {
  if (articles.empty()) return;
  team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    lock_article_writes(conn);
    for (const Article& a : articles) {
      pg::Params p;
      // Values are appended in a fixed order that must match ARTICLE_COLUMNS, starting with the
      // original id, which must not be taken.
      std::string sql = std::string("INSERT INTO articles (") + ARTICLE_COLUMNS + ") VALUES (";
      sql += p.add(a.id) + ", " + p.add(std::string_view(a.title));
      for (const auto* v : {&a.summary, &a.source, &a.published_date, &a.url, &a.category}) {
        sql += ", " + p.add(*v);
      }
      sql += ", " + p.add(a.importance) + "::bigint";
      for (const auto* v : {&a.hit_keywords, &a.hit_reason, &a.expected_checks, &a.status,
                            &a.user_memo, &a.created_at, &a.updated_at, &a.source_type,
                            &a.external_id, &a.fetched_at, &a.importance_reason, &a.deadline,
                            &a.status_by, &a.status_at, &a.memo_by, &a.memo_at}) {
        sql += ", " + p.add(*v);
      }
      conn.exec(sql + ")", p);
      index_article(conn, a.id);
      // A restored address gets its key again and leaves both deleted lists. The key row is found
      // through the URL stored beside it.
      if (a.url && !a.url->empty()) {
        remember_article_key(conn, a.id, *a.url);
        pg::Params f;
        const std::string url = f.add(*a.url);
        conn.exec("DELETE FROM deleted_urls WHERE url = " + url, f);
        conn.exec("DELETE FROM deleted_url_keys WHERE url = " + url, f);
      }
    }
    tx.commit();
  });
}

}  // namespace norta::db::team
