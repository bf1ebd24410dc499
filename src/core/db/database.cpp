#include "db/database.h"

#include <algorithm>
#include <chrono>

#include "db/search_index.h"
#include "db/source_runs.h"
#include "db/store_parts.h"
#include "db/team_store.h"
#include "log/logging.h"
#include "text/japan_time.h"
#include "text/time.h"
#include "text/utf8.h"
#include "text/web_address.h"

#include <sqlite3.h>

namespace norta::db {

namespace fs = std::filesystem;

// The three tables as first created; the migration adds the last five columns of `articles`.
const char* const SCHEMA_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS articles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    summary TEXT,
    source TEXT,
    published_date TEXT,
    url TEXT,
    category TEXT,
    importance INTEGER DEFAULT 2,
    hit_keywords TEXT,
    hit_reason TEXT,
    expected_checks TEXT,
    status TEXT DEFAULT '未読',
    user_memo TEXT DEFAULT '',
    created_at TEXT,
    updated_at TEXT
);
CREATE TABLE IF NOT EXISTS keywords (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    text TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT 'キーワード',
    enabled INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS app_state (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE IF NOT EXISTS deleted_urls (
    url TEXT PRIMARY KEY
);
)SQL";

// Indexes of sort keys no longer used.
constexpr std::array<const char*, 2> RETIRED_SORT_INDEXES = {"idx_articles_by_importance",
                                                             "idx_articles_by_status"};

// Look-up indexes, none of which stores a value of its own; each is created when missing at
// every start. The URL serves the duplicate check of upsert_articles. The others serve the
// article list: the store's order alone, and each filter followed by that order, each holding
// the status as well, so that the list's ids and its unread count come from the index alone.
constexpr std::array<const char*, 6> INDEX_SQL = {
    "CREATE INDEX IF NOT EXISTS idx_articles_url ON articles(url)",
    "CREATE INDEX IF NOT EXISTS idx_articles_order "
    "ON articles(importance DESC, published_date DESC, id, status)",
    "CREATE INDEX IF NOT EXISTS idx_articles_status "
    "ON articles(status, importance DESC, published_date DESC, id)",
    "CREATE INDEX IF NOT EXISTS idx_articles_source "
    "ON articles(source, importance DESC, published_date DESC, id, status)",
    "CREATE INDEX IF NOT EXISTS idx_articles_source_type "
    "ON articles(source_type, importance DESC, published_date DESC, id, status)",
    // The open calls: a range of deadlines, few rows, ordered after they are found.
    "CREATE INDEX IF NOT EXISTS idx_articles_deadline "
    "ON articles(deadline, importance DESC, published_date DESC, id, status)",
};

// Tables beside `articles`, each created when missing. The address keys let the duplicate test
// and the memory of deleted addresses compare addresses as a browser would (see
// text::web_address_key); they are computed by the program, never by a function of the schema,
// so the sqlite3 shell and older copies read and write the store as before. The keys are not
// unique: duplicates stored by older versions stay as they are. The deadline changes keep what
// a later run replaced.
constexpr std::array<const char*, 6> SIDE_TABLE_SQL = {
    "CREATE TABLE IF NOT EXISTS article_url_keys ("
    "article_id INTEGER PRIMARY KEY, url_key TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_article_url_keys_key ON article_url_keys(url_key)",
    "CREATE TABLE IF NOT EXISTS deleted_url_keys (url TEXT PRIMARY KEY, url_key TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_deleted_url_keys_key ON deleted_url_keys(url_key)",
    "CREATE TABLE IF NOT EXISTS deadline_changes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, article_id INTEGER NOT NULL, old_deadline TEXT, "
    "new_deadline TEXT, seen_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_deadline_changes_article ON deadline_changes(article_id, id)",
};

// One row, written with the keywords in the same transaction, so that every program that has
// the store open sees a save by any other: a running update reads its keywords again on a
// change. No row yet reads as generation 0.
const char* const KEYWORD_GENERATION_SQL =
    "CREATE TABLE IF NOT EXISTS keyword_generation ("
    "id INTEGER PRIMARY KEY CHECK (id = 1), generation INTEGER NOT NULL)";

namespace {

// Building the search index of a large older store takes a while at start; the log says so.
void log_search_index_repair(const SearchIndexRepair& repair) {
  if (!repair.created && repair.indexed == 0 && repair.removed == 0) return;
  auto logger = log::get_logger("database");
  if (repair.created) {
    logger->info("検索索引を作成しました（{}件、{} ms）", repair.indexed, repair.took.count());
  } else {
    logger->info("検索索引を補いました（追加 {}件、削除 {}件、{} ms）", repair.indexed,
                 repair.removed, repair.took.count());
  }
}

void migrate_v2(Connection& conn) {
  std::vector<std::string> columns;
  {
    auto s = conn.prepare("PRAGMA table_info(articles)");
    while (s.step()) columns.push_back(s.get_text("name"));
  }
  // Rows stored before a column existed read the empty text in the first three and NULL in
  // the rating's reason and the deadline, which older rows simply do not have.
  struct AddedColumn {
    const char* name;
    const char* type;
  };
  static constexpr AddedColumn ADDED[] = {{"source_type", "TEXT DEFAULT ''"},
                                          {"external_id", "TEXT DEFAULT ''"},
                                          {"fetched_at", "TEXT DEFAULT ''"},
                                          {"importance_reason", "TEXT"},
                                          {"deadline", "TEXT"}};
  for (const AddedColumn& column : ADDED) {
    if (std::find(columns.begin(), columns.end(), column.name) != columns.end()) continue;
    conn.exec(std::string("ALTER TABLE articles ADD COLUMN ") + column.name + " " + column.type);
  }
}

constexpr const char* ARTICLES_WITHOUT_KEY =
    " FROM articles a WHERE NOT EXISTS "
    "(SELECT 1 FROM article_url_keys k WHERE k.article_id = a.id)";
constexpr const char* KEYS_WITHOUT_ARTICLE =
    " FROM article_url_keys WHERE NOT EXISTS "
    "(SELECT 1 FROM articles a WHERE a.id = article_url_keys.article_id)";
constexpr const char* DELETED_WITHOUT_KEY =
    " FROM deleted_urls d WHERE NOT EXISTS (SELECT 1 FROM deleted_url_keys k WHERE k.url = d.url)";
constexpr const char* KEYS_WITHOUT_DELETED =
    " FROM deleted_url_keys WHERE NOT EXISTS "
    "(SELECT 1 FROM deleted_urls d WHERE d.url = deleted_url_keys.url)";

// Brings the address keys in step with the articles and the deleted addresses: those stored
// before keys were kept, or by an older copy, get theirs, and keys whose row is gone are
// dropped. A store in step is only read; otherwise the keys are written in one transaction.
void ensure_url_keys(Connection& conn) {
  const auto out_of_step = [&] {
    for (const char* from :
         {ARTICLES_WITHOUT_KEY, KEYS_WITHOUT_ARTICLE, DELETED_WITHOUT_KEY, KEYS_WITHOUT_DELETED}) {
      if (count_of(conn, (std::string("SELECT EXISTS (SELECT 1") + from + ")").c_str()) != 0) {
        return true;
      }
    }
    return false;
  };
  if (!out_of_step()) return;
  Transaction tx(conn, true);
  conn.exec(std::string("DELETE") + KEYS_WITHOUT_ARTICLE);
  conn.exec(std::string("DELETE") + KEYS_WITHOUT_DELETED);
  {
    auto rows =
        conn.prepare(std::string("SELECT a.id, COALESCE(a.url, '')") + ARTICLES_WITHOUT_KEY);
    auto insert = conn.prepare("INSERT INTO article_url_keys (article_id, url_key) VALUES (?, ?)");
    while (rows.step()) {
      insert.reset();
      insert.bind(1, rows.int_at(0)).bind(2, url_key(rows.text_at(1)));
      insert.run();
    }
  }
  {
    auto rows = conn.prepare(std::string("SELECT d.url") + DELETED_WITHOUT_KEY);
    auto insert = conn.prepare("INSERT INTO deleted_url_keys (url, url_key) VALUES (?, ?)");
    while (rows.step()) {
      insert.reset();
      const std::string url = rows.text_at(0);
      insert.bind(1, url).bind(2, url_key(url));
      insert.run();
    }
  }
  tx.commit();
}

}  // namespace

fs::path get_db_path(const Store& store) {
  const fs::path path = fs::absolute(store.base_dir / DB_PATH);
  fs::create_directories(path.parent_path());
  return path;
}

Connection get_connection(const Store& store) {
  return Connection(get_db_path(store));
}

void initialize_db(const Store& store, bool insert_dummy_for_dev) {
  if (store.team) {
    initialize_db(store.local());  // this computer's settings stay in its own file
    team::initialize(*store.team, store, insert_dummy_for_dev);
    return;
  }
  Connection conn(get_db_path(store));
  {
    Transaction tx(conn, false);
    conn.exec(SCHEMA_SQL);
    tx.commit();
  }
  {
    Transaction tx(conn, false);
    migrate_v2(conn);
    for (const char* sql : INDEX_SQL) conn.exec(sql);
    for (const char* sql : SIDE_TABLE_SQL) conn.exec(sql);
    conn.exec(KEYWORD_GENERATION_SQL);
    create_source_run_tables(conn);
    // One per list column, on the column's sort key then the store's order, so a sort by a
    // heading reads the index in order instead of sorting every row. Descending, the engine
    // still walks the key part backwards and orders only the rows of one key among themselves.
    // The indexes of earlier versions broke ties by the id alone.
    for (const char* retired : RETIRED_SORT_INDEXES) {
      conn.exec("DROP INDEX IF EXISTS " + std::string(retired));
    }
    for (const ColumnSortKey& key : COLUMN_SORT_KEYS) {
      conn.exec("DROP INDEX IF EXISTS idx_articles_sort_" + std::string(key.column));
      conn.exec("CREATE INDEX IF NOT EXISTS " + std::string(key.index) + " ON articles(" +
                std::string(key.sql) + ", importance DESC, published_date DESC, id, status)");
    }
    tx.commit();
  }
  // A store that is set up already is only read: a start must not wait for the write lock,
  // which another program may hold for longer than the busy wait. The search index writes only
  // when it is out of step with the articles, so its check takes the lock only then.
  {
    Transaction tx(conn, false);
    const SearchIndexRepair repair = ensure_search_index(conn);
    tx.commit();
    log_search_index_repair(repair);
  }
  ensure_url_keys(conn);
  if (count_rows(conn, "keywords") == 0) {
    Transaction tx(conn, true);
    if (count_rows(conn, "keywords") == 0) {
      load_initial_keywords(conn, store);
      bump_keyword_generation(conn);
    }
    tx.commit();
  }
  if (insert_dummy_for_dev) {
    Transaction tx(conn, true);
    if (count_rows(conn, "articles") == 0) insert_dummy_articles(conn);
    tx.commit();
  }
  auto stored = conn.prepare("SELECT 1 AS hit FROM app_state WHERE key = 'last_checked'");
  if (!stored.step()) {
    conn.exec("INSERT OR IGNORE INTO app_state (key, value) VALUES ('last_checked', '未確認')");
  }
}

void compact_store(const Store& store) {
  // The server's own vacuum gives the room of deleted rows back; the ids keep rising there too.
  if (store.team) return;
  Connection conn(get_db_path(store));
  // VACUUM keeps sqlite_sequence, so a new article never takes an id an older one had.
  conn.exec("VACUUM");
}

bool is_store_damage(const DatabaseError& error) {
  const int primary = error.code() & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

StoreCheck check_store_integrity(const Store& store) {
  const std::filesystem::path path = get_db_path(store);
  StoreCheck out;
  if (!std::filesystem::exists(path)) return out;
  std::string verdict;
  try {
    Connection conn(path);
    auto check = conn.prepare("PRAGMA quick_check");
    verdict = check.step() ? check.text_at(0) : "no verdict";
  } catch (const DatabaseError& e) {
    if (!is_store_damage(e)) throw;
    verdict = e.what();
  }
  if (verdict == "ok") return out;

  const std::string stamp =
      text::local_time_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
  std::filesystem::path kept = path;
  kept += ".damaged-" + stamp;
  for (int n = 2; std::filesystem::exists(kept); ++n) {
    kept = path;
    kept += ".damaged-" + stamp + "-" + std::to_string(n);
  }
  std::filesystem::rename(path, kept);
  // A journal left beside the damaged file belongs to it, not to the new store.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    std::filesystem::path side = path;
    side += suffix;
    if (std::filesystem::exists(side)) {
      std::filesystem::path kept_side = kept;
      kept_side += suffix;
      std::filesystem::rename(side, kept_side);
    }
  }
  initialize_db(store);
  out.damaged = true;
  out.kept_as = kept;
  return out;
}

}  // namespace norta::db
