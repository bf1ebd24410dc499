/*
 * Creates and upgrades the shared store's schema, and provides the advisory locks that make setup
 * and article writes take turns. setup_on runs in one transaction under a lock: it reads the
 * stored version, refuses a newer one, and otherwise reruns every idempotent schema step and
 * records the current version. ensure_schema calls it only when the version differs and the role
 * has the database owner's rights, while setup_schema calls it directly. initialize then seeds the
 * keywords once, sets the last_checked state, and can add sample articles for development.
 */
#include <filesystem>

#include "db/store_parts.h"
#include "db/team_parts.h"
#include "db/team_store.h"
#include "log/logging.h"

namespace norta::db::team {

namespace {

// Every text column compares and sorts by code point (COLLATE "C"), as the local store does,
// whatever the database's own collation. As in the local store, the list's filters each have an
// index in the list's order, holding the status, so the ids and the unread count of a filtered
// list are read in order from the index alone.
const char* const SCHEMA_V1 = R"SQL(
CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE TABLE IF NOT EXISTS norta.articles (
    id BIGSERIAL PRIMARY KEY,
    title TEXT COLLATE "C" NOT NULL,
    summary TEXT COLLATE "C",
    source TEXT COLLATE "C",
    published_date TEXT COLLATE "C",
    url TEXT COLLATE "C",
    category TEXT COLLATE "C",
    importance BIGINT DEFAULT 2,
    hit_keywords TEXT COLLATE "C",
    hit_reason TEXT COLLATE "C",
    expected_checks TEXT COLLATE "C",
    status TEXT COLLATE "C" DEFAULT '未読',
    user_memo TEXT COLLATE "C" DEFAULT '',
    created_at TEXT COLLATE "C",
    updated_at TEXT COLLATE "C",
    source_type TEXT COLLATE "C" DEFAULT '',
    external_id TEXT COLLATE "C" DEFAULT '',
    fetched_at TEXT COLLATE "C" DEFAULT '',
    importance_reason TEXT COLLATE "C",
    deadline TEXT COLLATE "C"
);
CREATE INDEX IF NOT EXISTS idx_articles_url ON norta.articles (url);
CREATE INDEX IF NOT EXISTS idx_articles_order ON norta.articles
    (importance DESC NULLS LAST, published_date DESC NULLS LAST, id, status);
CREATE INDEX IF NOT EXISTS idx_articles_status ON norta.articles
    (status, importance DESC NULLS LAST, published_date DESC NULLS LAST, id);
CREATE INDEX IF NOT EXISTS idx_articles_source ON norta.articles
    (source, importance DESC NULLS LAST, published_date DESC NULLS LAST, id, status);
CREATE INDEX IF NOT EXISTS idx_articles_source_type ON norta.articles
    (source_type, importance DESC NULLS LAST, published_date DESC NULLS LAST, id, status);
CREATE INDEX IF NOT EXISTS idx_articles_deadline ON norta.articles (deadline);
CREATE INDEX IF NOT EXISTS idx_articles_hit_keywords ON norta.articles
    ((COALESCE(hit_keywords, '')));
CREATE TABLE IF NOT EXISTS norta.keywords (
    id BIGSERIAL PRIMARY KEY,
    text TEXT COLLATE "C" NOT NULL,
    category TEXT COLLATE "C" NOT NULL DEFAULT 'キーワード',
    enabled INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS norta.keyword_generation (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    generation BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS norta.app_state (
    key TEXT COLLATE "C" PRIMARY KEY,
    value TEXT COLLATE "C"
);
CREATE TABLE IF NOT EXISTS norta.deleted_urls (url TEXT COLLATE "C" PRIMARY KEY);
CREATE TABLE IF NOT EXISTS norta.article_url_keys (
    article_id BIGINT PRIMARY KEY,
    url_key TEXT COLLATE "C" NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_article_url_keys_key ON norta.article_url_keys (url_key);
CREATE TABLE IF NOT EXISTS norta.deleted_url_keys (
    url TEXT COLLATE "C" PRIMARY KEY,
    url_key TEXT COLLATE "C" NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_deleted_url_keys_key ON norta.deleted_url_keys (url_key);
CREATE TABLE IF NOT EXISTS norta.deadline_changes (
    id BIGSERIAL PRIMARY KEY,
    article_id BIGINT NOT NULL,
    old_deadline TEXT COLLATE "C",
    new_deadline TEXT COLLATE "C",
    seen_at TEXT COLLATE "C" NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_deadline_changes_article ON norta.deadline_changes (article_id, id);
CREATE TABLE IF NOT EXISTS norta.article_search (
    id BIGINT PRIMARY KEY,
    body TEXT COLLATE "C" NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_article_search_trigram ON norta.article_search
    USING gin (body gin_trgm_ops);
CREATE TABLE IF NOT EXISTS norta.source_runs (
    id BIGSERIAL PRIMARY KEY,
    source_id TEXT COLLATE "C" NOT NULL,
    started_at TEXT COLLATE "C" NOT NULL,
    duration_ms BIGINT NOT NULL DEFAULT 0,
    outcome TEXT COLLATE "C" NOT NULL,
    http_status BIGINT,
    network_kind TEXT COLLATE "C" NOT NULL DEFAULT '',
    error TEXT COLLATE "C" NOT NULL DEFAULT '',
    entries_found BIGINT NOT NULL DEFAULT 0,
    matched BIGINT NOT NULL DEFAULT 0,
    added BIGINT NOT NULL DEFAULT 0,
    store_failed BIGINT NOT NULL DEFAULT 0,
    body_bytes BIGINT NOT NULL DEFAULT 0,
    answered_by TEXT COLLATE "C" NOT NULL DEFAULT '',
    answer_index BIGINT NOT NULL DEFAULT 0,
    max_items BIGINT NOT NULL DEFAULT 0,
    newest_item_date TEXT COLLATE "C" NOT NULL DEFAULT '',
    oldest_item_date TEXT COLLATE "C" NOT NULL DEFAULT '',
    median_gap_days DOUBLE PRECISION
);
CREATE INDEX IF NOT EXISTS idx_source_runs_source ON norta.source_runs (source_id, id);
CREATE TABLE IF NOT EXISTS norta.http_validators (
    url TEXT COLLATE "C" PRIMARY KEY,
    source_id TEXT COLLATE "C" NOT NULL,
    etag TEXT COLLATE "C" NOT NULL DEFAULT '',
    last_modified TEXT COLLATE "C" NOT NULL DEFAULT '',
    basis TEXT COLLATE "C" NOT NULL
);
)SQL";

// Version 2: who set each status and memo and when; the run lease; and the notices on channel
// norta_changes that let every program show the others' changes at once. The notices come from
// triggers, so that every program writing to the store sends them, whatever its version:
// "article:<id>" when an article's status, memo or deadline changes or it is deleted,
// "articles" once for a statement that inserts articles (or changes or deletes more than 200,
// which a reader reads again as a whole rather than one by one), "keywords" when
// the keywords change, "lease" when the run lease is taken or given up. The statement-level
// triggers read the changed rows from transition tables, so a run's batch sends one notice.
const char* const SCHEMA_V2 = R"SQL(
ALTER TABLE norta.articles ADD COLUMN IF NOT EXISTS status_by TEXT COLLATE "C";
ALTER TABLE norta.articles ADD COLUMN IF NOT EXISTS status_at TEXT COLLATE "C";
ALTER TABLE norta.articles ADD COLUMN IF NOT EXISTS memo_by TEXT COLLATE "C";
ALTER TABLE norta.articles ADD COLUMN IF NOT EXISTS memo_at TEXT COLLATE "C";
CREATE TABLE IF NOT EXISTS norta.run_lease (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    holder TEXT COLLATE "C" NOT NULL,
    token TEXT COLLATE "C" NOT NULL,
    started_at TEXT COLLATE "C" NOT NULL,
    expires_at TIMESTAMPTZ NOT NULL
);
CREATE OR REPLACE FUNCTION norta.notify_articles_inserted() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM new_rows) THEN
        PERFORM pg_notify('norta_changes', 'articles');
    END IF;
    RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION norta.notify_articles_updated() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
    changed BIGINT[];
BEGIN
    SELECT array_agg(n.id) INTO changed
      FROM new_rows n JOIN old_rows o ON o.id = n.id
     WHERE n.status IS DISTINCT FROM o.status
        OR n.user_memo IS DISTINCT FROM o.user_memo
        OR n.deadline IS DISTINCT FROM o.deadline;
    IF changed IS NULL THEN
        RETURN NULL;
    ELSIF cardinality(changed) > 200 THEN
        PERFORM pg_notify('norta_changes', 'articles');
    ELSE
        PERFORM pg_notify('norta_changes', 'article:' || id) FROM unnest(changed) AS id;
    END IF;
    RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION norta.notify_articles_deleted() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF (SELECT COUNT(*) FROM old_rows) > 200 THEN
        PERFORM pg_notify('norta_changes', 'articles');
    ELSE
        PERFORM pg_notify('norta_changes', 'article:' || o.id) FROM old_rows o;
    END IF;
    RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION norta.notify_keywords() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('norta_changes', 'keywords');
    RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION norta.notify_lease() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP <> 'UPDATE' OR NEW.token IS DISTINCT FROM OLD.token THEN
        PERFORM pg_notify('norta_changes', 'lease');
    END IF;
    RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS notify_articles_inserted ON norta.articles;
CREATE TRIGGER notify_articles_inserted AFTER INSERT ON norta.articles
    REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION norta.notify_articles_inserted();
DROP TRIGGER IF EXISTS notify_articles_updated ON norta.articles;
CREATE TRIGGER notify_articles_updated AFTER UPDATE ON norta.articles
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION norta.notify_articles_updated();
DROP TRIGGER IF EXISTS notify_articles_deleted ON norta.articles;
CREATE TRIGGER notify_articles_deleted AFTER DELETE ON norta.articles
    REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION norta.notify_articles_deleted();
DROP TRIGGER IF EXISTS notify_keywords ON norta.keywords;
CREATE TRIGGER notify_keywords AFTER INSERT OR UPDATE OR DELETE ON norta.keywords
    FOR EACH STATEMENT EXECUTE FUNCTION norta.notify_keywords();
DROP TRIGGER IF EXISTS notify_lease ON norta.run_lease;
CREATE TRIGGER notify_lease AFTER INSERT OR UPDATE OR DELETE ON norta.run_lease
    FOR EACH ROW EXECUTE FUNCTION norta.notify_lease();
)SQL";

// One number per purpose for the server's advisory locks of this program.
constexpr std::int64_t SETUP_LOCK = 0x6e6f727461'01;
// Kept apart from SETUP_LOCK so article writers and schema setup do not wait on each other; both
// are taken as transaction-level locks, released at commit or rollback.
constexpr std::int64_t ARTICLE_WRITE_LOCK = 0x6e6f727461'02;

// The schema's version, 0 when it has none yet.
int stored_version(pg::Connection& conn) {
  // to_regclass returns NULL rather than raising an error for a missing table, so a store that was
  // never set up reads as version 0 without aborting the open transaction.
  const pg::Result exists = conn.exec("SELECT to_regclass('norta.schema_version') IS NOT NULL");
  if (!exists.boolean(0, 0)) return 0;
  const pg::Result v = conn.exec("SELECT version FROM norta.schema_version WHERE id = 1");
  // A version table without its single row also reads as 0.
  return v.rows() == 0 ? 0 : static_cast<int>(v.integer(0, 0));
}

// USAGE is granted when the current role is the owner or inherits its rights; if no row is found,
// the answer is false.
bool owns_database(pg::Connection& conn) {
  const pg::Result r = conn.exec(
      "SELECT pg_has_role(datdba, 'USAGE') FROM pg_database WHERE datname = current_database()");
  return r.rows() > 0 && r.boolean(0, 0);
}

void setup_on(pg::Connection& conn) {
  // Every step below runs inside tx and is committed together at the end.
  pg::Transaction tx(conn);
  // The steps that find their work done say so in notices; nobody needs them.
  conn.exec("SET LOCAL client_min_messages = warning");
  pg::Params lock;
  // Concurrent setups wait here in turn. The version is read only after the lock is held, so a
  // later caller sees the earlier one's committed work and returns at the version check.
  conn.exec("SELECT pg_advisory_xact_lock(" + lock.add(SETUP_LOCK) + ")", lock);
  const int version = stored_version(conn);
  // A store prepared by a newer program is refused rather than downgraded.
  if (version > TEAM_SCHEMA_VERSION) {
    throw DatabaseError("チームのデータベースはこのプログラムより新しい版で用意されています（版 " +
                            std::to_string(version) + "）。プログラムを更新してください",
                        -1);
  }
  if (version == TEAM_SCHEMA_VERSION) {
    // Nothing to do; committing just ends the transaction and releases the lock.
    tx.commit();
    return;
  }
  conn.exec("CREATE SCHEMA IF NOT EXISTS norta");
  // Each step is written to be run again: a fresh store takes them all, an older one the rest.
  conn.exec_script(SCHEMA_V1);
  conn.exec_script(SCHEMA_V2);
  conn.exec(
      "CREATE TABLE IF NOT EXISTS norta.schema_version ("
      "id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL)");
  pg::Params p;
  // The upsert keeps the single row with id 1, which is the only id the CHECK allows.
  conn.exec("INSERT INTO norta.schema_version (id, version) VALUES (1, " +
                p.add(std::int64_t{TEAM_SCHEMA_VERSION}) +
                "::integer) ON CONFLICT (id) DO UPDATE SET version = EXCLUDED.version",
            p);
  tx.commit();
  // Logged after commit; an old version of 0 means a fresh store.
  log::get_logger("database")
      ->info("チームのデータベースを用意しました（版 {} → {}）", version, TEAM_SCHEMA_VERSION);
}

}  // namespace

// Gives this connection the caller's cancel flag and lock_timeout. The timeout is the milliseconds
// left until wait.deadline, so 250 ms left becomes '250', and never less than 1, so a deadline
// already past still fails fast instead of 0, which PostgreSQL takes as no timeout. The third
// argument true makes the setting last only for the current transaction, so this must run inside
// one.
void apply_store_wait(pg::Connection& conn, const BusyWait& wait) {
  // Without a flag of its own the work keeps the store's: closing the program stops it.
  if (wait.cancel != nullptr) conn.set_cancel(wait.cancel);
  if (!wait.deadline) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      *wait.deadline - std::chrono::steady_clock::now());
  pg::Params t;
  conn.exec("SELECT set_config('lock_timeout', " +
                t.add(std::to_string(std::max<std::int64_t>(1, left.count()))) + ", true)",
            t);
}

// Callers must be in a transaction; the lock is held until it ends, and the wait for it is bounded
// by wait.
void lock_article_writes(pg::Connection& conn, const BusyWait& wait) {
  apply_store_wait(conn, wait);
  pg::Params p;
  conn.exec("SELECT pg_advisory_xact_lock(" + p.add(ARTICLE_WRITE_LOCK) + ")", p);
}

void setup_schema(TeamStore& team) {
  team.with([](pg::Connection& conn) { setup_on(conn); });
}

// A current store needs no ownership check or transaction. Otherwise only an owner may create or
// upgrade the schema, and anyone else gets an error asking the owner to run setup.
void ensure_schema(TeamStore& team) {
  team.with([](pg::Connection& conn) {
    if (stored_version(conn) == TEAM_SCHEMA_VERSION) return;
    if (!owns_database(conn)) {
      throw DatabaseError(
          "チームのデータベースがまだ用意されていないか、古い版のままです。データベースの所有者"
          "（管理者）が norta-probe store-setup --store postgresql://所有者@ホスト:ポート/"
          "データベース を実行してください",
          -1);
    }
    setup_on(conn);
  });
}

void initialize(TeamStore& team, const Store& store, bool insert_dummy_for_dev) {
  ensure_schema(team);
  std::vector<Keyword> seed;
  bool seed_read = false;
  // Loads the seed only when the table is empty. A configured keywords file that does not exist
  // gives no seed, and a read error is logged and leaves the seed empty.
  const auto read_seed = [&] {
    if (seed_read) return;
    seed_read = true;
    if (store.keywords_json && !std::filesystem::exists(*store.keywords_json)) return;
    try {
      seed = seed_keywords(store);
    } catch (const std::exception& e) {
      log::get_logger("database")->warn("初期キーワードファイルを読み込めません: {}", e.what());
    }
  };
  team.with([&](pg::Connection& conn) {
    // A quick check without a lock; it is repeated under the table lock because another program
    // may seed between the two checks.
    if (conn.exec("SELECT EXISTS (SELECT 1 FROM keywords)").boolean(0, 0)) return;
    read_seed();
    pg::Transaction tx(conn);
    // EXCLUSIVE mode blocks other writers, including save_keywords, which takes the same lock,
    // until commit.
    conn.exec("LOCK TABLE keywords IN EXCLUSIVE MODE");
    if (!conn.exec("SELECT EXISTS (SELECT 1 FROM keywords)").boolean(0, 0)) {
      for (const Keyword& k : seed) {
        pg::Params p;
        const std::string sql = "INSERT INTO keywords (text, category, enabled) VALUES (" +
                                p.add(k.text) + ", " + p.add(k.category) + ", " +
                                p.add(std::int64_t{k.enabled}) + "::integer)";
        conn.exec(sql, p);
      }
      // The generation is bumped even for an empty seed, so readers of keywords_generation see
      // that the list was set up; the first row starts at 1.
      conn.exec(
          "INSERT INTO keyword_generation (id, generation) VALUES (1, 1) "
          "ON CONFLICT (id) DO UPDATE SET generation = keyword_generation.generation + 1");
    }
    tx.commit();
  });
  team.with([&](pg::Connection& conn) {
    // DO NOTHING keeps a value already set by an earlier run.
    conn.exec(
        "INSERT INTO app_state (key, value) VALUES ('last_checked', '未確認') "
        "ON CONFLICT (key) DO NOTHING");
    if (!insert_dummy_for_dev) return;
    pg::Transaction tx(conn);
    // The write lock is taken before the emptiness check, so sample rows go only into a store that
    // is empty at that moment.
    lock_article_writes(conn);
    if (!conn.exec("SELECT EXISTS (SELECT 1 FROM articles)").boolean(0, 0)) {
      const std::string now = now_iso();
      for (const DummyArticle& d : DUMMY_ARTICLES) {
        pg::Params p;
        std::string sql =
            "INSERT INTO articles (title, summary, source, published_date, url, category, "
            "importance, hit_keywords, hit_reason, expected_checks, status, user_memo, "
            "created_at, updated_at) VALUES (";
        for (const char* v : {d.title, d.summary, d.source, d.published_date, d.url, d.category}) {
          sql += p.add(v) + ", ";
        }
        sql += p.add(std::int64_t{d.importance}) + "::bigint, ";
        for (const char* v : {d.hit_keywords, d.hit_reason, d.expected_checks, d.status}) {
          sql += p.add(v) + ", ";
        }
        // user_memo starts empty, and created_at equals updated_at.
        sql += "'', " + p.add(now) + ", " + p.add(now) + ") RETURNING id";
        const pg::Result id = conn.exec(sql, p);
        // Each sample article is also indexed for search and has its URL key recorded, in the same
        // transaction.
        index_article(conn, id.integer(0, 0));
        remember_article_key(conn, id.integer(0, 0), d.url);
      }
    }
    tx.commit();
  });
}

}  // namespace norta::db::team
