/*
 * Copies one computer's local store onto the team server. read_local gathers articles, deadline
 * histories, deleted addresses and keywords from the local file before any server work begins.
 * move_to_team then opens one transaction, locks article writes and loads ServerAddresses, which
 * indexes the server's articles and deleted addresses both by exact address and by url_key.
 * move_articles, move_deleted_addresses and move_keywords run in that order against this index and
 * add to it as they write, so a repeat within the local data is also skipped. The MoveReport
 * counts what was copied, skipped or found to differ.
 */
#include "db/team_move.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "db/store_parts.h"
#include "db/team_parts.h"
#include "db/team_store.h"
#include "log/logging.h"

namespace norta::db {

namespace {

// One row of the local deadline history, copied as it stands. Either deadline may be null.
struct DeadlineChange {
  std::optional<std::string> old_deadline;
  std::optional<std::string> new_deadline;
  std::string seen_at;
};

// What the local file holds, read before the server is touched.
struct LocalContent {
  std::vector<Article> articles;  // by id
  // Keyed by local article id. Each list keeps the local table's id order, so the copies go in as
  // they were seen.
  std::unordered_map<std::int64_t, std::vector<DeadlineChange>> deadline_changes;
  std::vector<std::string> deleted_urls;
  std::vector<Keyword> keywords;
};

LocalContent read_local(const Store& local) {
  LocalContent out;
  // Sorted by id so the order of MoveReport.differing follows the local ids.
  out.articles = fetch_articles(local);
  std::sort(out.articles.begin(), out.articles.end(),
            [](const Article& a, const Article& b) { return a.id < b.id; });
  // The deadline history and the deleted addresses are read as raw rows through a connection of
  // its own on the same file.
  Connection conn(get_db_path(local));
  auto changes = conn.prepare(
      "SELECT article_id, old_deadline, new_deadline, seen_at FROM deadline_changes ORDER BY id");
  while (changes.step()) {
    out.deadline_changes[changes.int_at(0)].push_back(
        {changes.optional_text_at(1), changes.optional_text_at(2), changes.text_at(3)});
  }
  auto deleted = conn.prepare("SELECT url FROM deleted_urls ORDER BY url");
  while (deleted.step()) out.deleted_urls.push_back(deleted.text_at(0));
  out.keywords = fetch_keywords(local);
  return out;
}

// A held article: enough to recognise it and to tell how it differs.
struct Held {
  std::string status;
  std::string memo;
};

// A null or empty status counts as STATUS_UNREAD on both sides. Because of this, a missing status
// never shows up as a difference from an unread one.
std::string status_of(const std::optional<std::string>& status) {
  return status && !status->empty() ? *status : STATUS_UNREAD;
}

// The server's addresses, as the updates compare them: by text and by address key.
class ServerAddresses {
 public:
  explicit ServerAddresses(pg::Connection& conn) {
    // The LEFT JOIN keeps articles with no key row, which are indexed by address alone. An article
    // with several keys gives one row per key. Rows come in id order, and try_emplace keeps the
    // first, so the lowest id wins when two articles share an address or a key.
    const pg::Result r = conn.exec(
        "SELECT a.url, k.url_key, a.status, a.user_memo FROM articles a "
        "LEFT JOIN article_url_keys k ON k.article_id = a.id ORDER BY a.id");
    for (int i = 0; i < r.rows(); ++i) {
      const Held held{status_of(r.optional_text(i, 2)), r.optional_text(i, 3).value_or("")};
      if (!r.is_null(i, 0)) held_by_url_.try_emplace(r.text(i, 0), held);
      if (!r.is_null(i, 1)) held_by_key_.try_emplace(r.text(i, 1), held);
    }
    // Rows from deleted_urls carry a NULL key and add only the address. Rows from deleted_url_keys
    // add both the address and its key.
    const pg::Result d = conn.exec(
        "SELECT url, NULL FROM deleted_urls UNION ALL SELECT url, url_key FROM deleted_url_keys");
    for (int i = 0; i < d.rows(); ++i) {
      deleted_urls_.insert(d.text(i, 0));
      if (!d.is_null(i, 1)) deleted_keys_.insert(d.text(i, 1));
    }
  }

  // The exact text is tried before the key. An article found by its address is therefore compared
  // even when another article holds the same key.
  const Held* held(const std::string& url, const std::string& key) const {
    if (const auto it = held_by_url_.find(url); it != held_by_url_.end()) return &it->second;
    if (const auto it = held_by_key_.find(key); it != held_by_key_.end()) return &it->second;
    return nullptr;
  }
  bool deleted(const std::string& url, const std::string& key) const {
    return deleted_urls_.count(url) != 0 || deleted_keys_.count(key) != 0;
  }
  // try_emplace leaves an entry that is already present, so the first holder of an address or key
  // stays the one compared.
  void add_held(const std::string& url, const std::string& key, Held held) {
    held_by_url_.try_emplace(url, held);
    held_by_key_.try_emplace(key, std::move(held));
  }
  void add_deleted(const std::string& url, const std::string& key) {
    deleted_urls_.insert(url);
    deleted_keys_.insert(key);
  }

 private:
  std::unordered_map<std::string, Held> held_by_url_;
  std::unordered_map<std::string, Held> held_by_key_;
  std::unordered_set<std::string> deleted_urls_;
  std::unordered_set<std::string> deleted_keys_;
};

// The article with every field of its row, under a new id; its search text and address key
// kept as an update keeps them.
std::int64_t insert_copy(pg::Connection& conn, const Article& a, const std::string& url) {
  pg::Params p;
  std::string sql =
      "INSERT INTO articles (title, summary, source, published_date, url, category, importance, "
      "hit_keywords, hit_reason, expected_checks, status, user_memo, created_at, updated_at, "
      "source_type, external_id, fetched_at, importance_reason, deadline) VALUES (";
  sql += p.add(std::string_view(a.title));
  for (const auto* v : {&a.summary, &a.source, &a.published_date}) sql += ", " + p.add(*v);
  sql += ", " + p.add(url) + ", " + p.add(a.category) + ", " + p.add(a.importance) + "::bigint";
  for (const auto* v : {&a.hit_keywords, &a.hit_reason, &a.expected_checks, &a.status, &a.user_memo,
                        &a.created_at, &a.updated_at, &a.source_type, &a.external_id, &a.fetched_at,
                        &a.importance_reason, &a.deadline}) {
    sql += ", " + p.add(*v);
  }
  const std::int64_t id = conn.exec(sql + ") RETURNING id", p).integer(0, 0);
  team::index_article(conn, id);
  team::remember_article_key(conn, id, url);
  return id;
}

void copy_deadline_changes(pg::Connection& conn, std::int64_t id,
                           const std::vector<DeadlineChange>& changes) {
  for (const DeadlineChange& c : changes) {
    pg::Params p;
    conn.exec(
        "INSERT INTO deadline_changes (article_id, old_deadline, new_deadline, seen_at) VALUES (" +
            p.add(id) + ", " + p.add(c.old_deadline) + ", " + p.add(c.new_deadline) + ", " +
            p.add(c.seen_at) + ")",
        p);
  }
}

void move_articles(pg::Connection& conn, const LocalContent& local, ServerAddresses& server,
                   MoveReport& report) {
  for (const Article& a : local.articles) {
    // The address is trimmed before it is looked up and stored. An article with no address, or
    // with only blanks, cannot be recognised and is skipped.
    const std::string url = text::trim(a.url.value_or(""));
    if (url.empty()) {
      ++report.skipped;
      continue;
    }
    const std::string key = url_key(url);
    // A held article is never overwritten. Only a status or memo that differs is reported, and the
    // team's row stays as it is.
    if (const Held* held = server.held(url, key)) {
      ++report.skipped;
      const std::string status = status_of(a.status);
      const std::string memo = a.user_memo.value_or("");
      if (status != held->status || memo != held->memo) {
        report.differing.push_back({a.title, held->status, held->memo, status, memo});
      }
      continue;
    }
    // Checked after the held test, so an address that is both listed and deleted is reported as
    // held.
    if (server.deleted(url, key)) {
      ++report.skipped;
      continue;
    }
    const std::int64_t id = insert_copy(conn, a, url);
    if (const auto it = local.deadline_changes.find(a.id); it != local.deadline_changes.end()) {
      copy_deadline_changes(conn, id, it->second);
    }
    // Indexing the new copy means a later local article with the same address or key is skipped
    // and compared against this copy.
    server.add_held(url, key, Held{status_of(a.status), a.user_memo.value_or("")});
    ++report.copied;
  }
}

void move_deleted_addresses(pg::Connection& conn, const LocalContent& local,
                            ServerAddresses& server, MoveReport& report) {
  for (const std::string& url : local.deleted_urls) {
    const std::string key = url_key(url);
    // An address the team lists stays listed: a member's deletion on this computer does not
    // take it from the others.
    if (server.held(url, key) != nullptr || server.deleted(url, key)) continue;
    team::remember_deleted_address(conn, url);
    server.add_deleted(url, key);
    ++report.deleted_addresses;
  }
}

void move_keywords(pg::Connection& conn, const LocalContent& local, MoveReport& report) {
  // The keyword list's saves take turns with this one.
  conn.exec("LOCK TABLE keywords IN EXCLUSIVE MODE");
  // Keywords are identified by text and category together. emplace fails both for one the team has
  // and for a repeat within the local list.
  std::set<std::pair<std::string, std::string>> held;
  const pg::Result r = conn.exec("SELECT text, category FROM keywords");
  for (int i = 0; i < r.rows(); ++i) held.emplace(r.text(i, 0), r.text(i, 1));
  for (const Keyword& k : local.keywords) {
    if (!held.emplace(k.text, k.category).second) continue;
    pg::Params p;
    conn.exec("INSERT INTO keywords (text, category, enabled) VALUES (" + p.add(k.text) + ", " +
                  p.add(k.category) + ", " + p.add(std::int64_t{k.enabled != 0 ? 1 : 0}) +
                  "::integer)",
              p);
    ++report.keywords_added;
  }
  // Creates the generation row at 1 if it is absent; otherwise the existing count is incremented.
  if (report.keywords_added > 0) {
    // Running updates read their keywords again.
    conn.exec(
        "INSERT INTO keyword_generation (id, generation) VALUES (1, 1) "
        "ON CONFLICT (id) DO UPDATE SET generation = keyword_generation.generation + 1");
  }
}

}  // namespace

MoveReport move_to_team(const Store& local, TeamStore& team) {
  // The local file is read in full first, so a failure while reading it leaves the server
  // untouched.
  const LocalContent content = read_local(local.local());
  team::ensure_schema(team);
  MoveReport done = team.with([&](pg::Connection& conn) {
    MoveReport report;
    // If any step throws, the transaction's destructor rolls everything back, and no partial copy
    // remains.
    pg::Transaction tx(conn);
    // Taken before ServerAddresses reads the server's addresses, within the same transaction.
    team::lock_article_writes(conn);
    ServerAddresses server(conn);
    move_articles(conn, content, server, report);
    move_deleted_addresses(conn, content, server, report);
    move_keywords(conn, content, report);
    tx.commit();
    return report;
  });
  // Logged only after the commit has succeeded; a throw above skips it.
  log::get_logger("database")
      ->info(
          "このパソコンのデータをチームのサーバーへ移しました（記事 {}件、既存 {}件、相違 {}件、"
          "削除済みアドレス {}件、キーワード {}件）",
          done.copied, done.skipped, done.differing.size(), done.deleted_addresses,
          done.keywords_added);
  return done;
}

}  // namespace norta::db
