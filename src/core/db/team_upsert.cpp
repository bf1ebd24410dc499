/*
 * Stores a batch of fetched articles on the team server in one transaction, skipping any whose
 * address is already stored or was deleted. upsert_articles takes the article-write lock and then
 * handles each record inside its own savepoint. It looks up stored matches, then moves their
 * deadline, checks the deleted lists, or inserts the article, so a failing record is rolled back
 * alone. Counts of added, skipped, failed and deadline-moved records go into the UpsertResult. The
 * batch commits at the end, or is counted lost when the connection drops.
 */
#include <algorithm>

#include "db/store_parts.h"
#include "db/team_parts.h"
#include "db/team_store.h"

namespace norta::db::team {

namespace {

using Found = std::vector<std::pair<std::int64_t, std::optional<std::string>>>;

// The stored articles of an address: the same text or the same key. Stored duplicates all count.
Found stored_articles(pg::Connection& conn, const std::string& url, const std::string& key) {
  // Both placeholders share one Params. UNION removes duplicate rows, so an article matching by
  // both text and key is listed once.
  pg::Params p;
  const std::string u = p.add(url);
  const std::string k = p.add(key);
  const pg::Result r =
      conn.exec("SELECT id, deadline FROM articles WHERE url = " + u +
                    " UNION SELECT a.id, a.deadline FROM article_url_keys k JOIN articles a "
                    "ON a.id = k.article_id WHERE k.url_key = " +
                    k,
                p);
  Found found;
  // A NULL deadline becomes an empty optional.
  for (int i = 0; i < r.rows(); ++i) found.emplace_back(r.integer(i, 0), r.optional_text(i, 1));
  return found;
}

// True when either the exact text or its key was remembered at deletion.
bool is_deleted_address(pg::Connection& conn, const std::string& url, const std::string& key) {
  pg::Params p;
  const std::string u = p.add(url);
  const std::string k = p.add(key);
  return conn
      .exec("SELECT EXISTS (SELECT 1 FROM deleted_urls WHERE url = " + u +
                ") OR EXISTS (SELECT 1 FROM deleted_url_keys WHERE url_key = " + k + ")",
            p)
      .boolean(0, 0);
}

// A call whose deadline moved: the stored rows take the new deadline and nothing else of them
// changes; a change of a known deadline is kept. Returns how many rows changed so.
int move_deadline(pg::Connection& conn, const Found& found, const NewArticle& r,
                  const std::vector<std::int64_t>& added_ids, const std::string& now) {
  if (!r.deadline || r.deadline->empty()) return 0;  // an unreadable deadline replaces nothing
  int changed = 0;
  for (const auto& [id, old] : found) {
    // Rows already holding the new deadline are left alone. Under optional comparison, a NULL old
    // deadline differs from any value.
    if (old == r.deadline) continue;
    // Rows inserted earlier in this batch are skipped. So when a batch holds one address twice
    // with different deadlines, the first record's deadline stays and no change is logged.
    if (std::find(added_ids.begin(), added_ids.end(), id) != added_ids.end()) continue;
    pg::Params p;
    conn.exec("UPDATE articles SET deadline = " + p.add(*r.deadline) + " WHERE id = " + p.add(id),
              p);
    // A NULL or empty old deadline is filled in without a history row and is not counted.
    if (!old || old->empty()) continue;
    pg::Params c;
    conn.exec(
        "INSERT INTO deadline_changes (article_id, old_deadline, new_deadline, seen_at) "
        "VALUES (" +
            c.add(id) + ", " + c.add(old) + ", " + c.add(*r.deadline) + ", " + c.add(now) + ")",
        c);
    ++changed;
  }
  return changed;
}

std::int64_t insert_article(pg::Connection& conn, const NewArticle& r, const std::string& url,
                            const std::string& now) {
  pg::Params p;
  std::string sql =
      "INSERT INTO articles (title, summary, source, published_date, url, category, importance, "
      "hit_keywords, hit_reason, expected_checks, status, user_memo, created_at, updated_at, "
      "source_type, external_id, fetched_at, importance_reason, deadline) VALUES (";
  // The title is cut by code points, not bytes, so multi-byte characters are never split.
  sql += p.add(text::cp_substr(r.title.value_or(""), 0, MAX_STORED_TITLE_CHARS));
  sql += ", " + p.add(r.summary.value_or("")) + ", " + p.add(r.source.value_or(""));
  sql += ", " + p.add(r.published_date.value_or("")) + ", " + p.add(url);
  sql += ", " + p.add(r.category.value_or("")) + ", " + p.add(r.importance.value_or(2));
  // A missing importance becomes 2, sent with a bigint cast.
  sql +=
      "::bigint, " + p.add(r.hit_keywords.value_or("")) + ", " + p.add(r.hit_reason.value_or(""));
  sql += ", " + p.add(r.expected_checks.value_or(EXPECTED_CHECKS_DEFAULT));
  // New rows start with status '未読' and an empty memo. Created, updated and fetched times all take
  // the same `now`.
  sql +=
      ", '未読', '', " + p.add(now) + ", " + p.add(now) + ", " + p.add(r.source_type.value_or(""));
  sql += ", " + p.add(r.external_id.value_or("")) + ", " + p.add(now) + ", " +
         p.add(r.importance_reason) + ", " + p.add(r.deadline) + ") RETURNING id";
  const std::int64_t id = conn.exec(sql, p).integer(0, 0);
  // The search row and URL key are written inside the record's savepoint, so a failure there also
  // undoes the insert.
  index_article(conn, id);
  remember_article_key(conn, id, url);
  return id;
}

}  // namespace

UpsertResult upsert_articles(TeamStore& team, const std::vector<NewArticle>& batch,
                             const BusyWait& wait) {
  UpsertResult result;
  // An empty batch returns a zeroed result without touching the connection.
  if (batch.empty()) return result;
  return team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    // One writer of articles at a time: a second program's batch waits, then sees this one's
    // addresses as stored.
    lock_article_writes(conn, wait);
    // One timestamp serves the whole batch.
    const std::string now = now_iso();
    std::vector<std::int64_t> added_ids;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const NewArticle& r = batch[i];
      const std::string url = text::trim(r.url.value_or(""));
      // A missing or all-blank URL counts as an error and opens no savepoint.
      if (url.empty()) {
        ++result.error;
        continue;
      }
      // The key lets spelling variants of one address match a stored or deleted one.
      const std::string key = text::web_address_key(url);
      // Each record on a savepoint: a refused one leaves the others of the batch stored.
      conn.exec("SAVEPOINT article");
      try {
        const Found found = stored_articles(conn, url, key);
        if (!found.empty()) {
          // deadline_changed counts records, not rows; such a record is still counted as skipped.
          if (move_deadline(conn, found, r, added_ids, now) > 0) ++result.deadline_changed;
          ++result.skipped;
        } else if (is_deleted_address(conn, url, key)) {
          ++result.skipped;
        } else {
          added_ids.push_back(insert_article(conn, r, url, now));
          ++result.added;
        }
        conn.exec("RELEASE SAVEPOINT article");
      } catch (const DatabaseError& e) {
        // Only the first failure's message is kept.
        if (result.store_error.empty()) result.store_error = e.what();
        if (!conn.usable()) {
          // The connection went: nothing of this batch was committed.
          count_batch_lost(result, static_cast<int>(batch.size() - i));
          return result;
        }
        // Undoes only this record's statements and keeps the transaction alive. The release keeps
        // savepoints from piling up.
        conn.exec("ROLLBACK TO SAVEPOINT article");
        conn.exec("RELEASE SAVEPOINT article");
        ++result.error;
        ++result.store_failed;
      }
    }
    // Records refused by a savepoint are simply absent from what is committed here.
    tx.commit();
    return result;
  });
}

}  // namespace norta::db::team
