/*
 * Records each source's run history and the HTTP validators for conditional requests, either in
 * the local SQLite file or, when the store has a team, through the matching team functions. Every
 * public function first checks store.team and hands the whole call over; otherwise it opens a
 * fresh Connection on get_db_path(store), so no state outlives a call. The two writes with several
 * statements run inside an immediate transaction, so their steps land together or not at all.
 */
#include "db/source_runs.h"
#include "db/team_store.h"

namespace norta::db {

namespace {

// Commits on request; the connection's destructor rolls back anything left open.
class Transaction final {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, so a locked store is waited for here, under
  // whatever busy deadline was set before, rather than at the first write inside.
  explicit Transaction(Connection& conn) : conn_(conn) { conn_.exec("BEGIN IMMEDIATE"); }
  void commit() { conn_.exec("COMMIT"); }

 private:
  Connection& conn_;
};

// Shared by the insert and the select so both name the same 18 columns in one order; the insert's
// placeholders 1 to 18 follow it.
constexpr const char* RUN_COLUMNS =
    "source_id, started_at, duration_ms, outcome, http_status, network_kind, error, "
    "entries_found, matched, added, store_failed, body_bytes, answered_by, answer_index, "
    "max_items, newest_item_date, oldest_item_date, median_gap_days";

}  // namespace

void create_source_run_tables(Connection& conn) {
  conn.exec(
      "CREATE TABLE IF NOT EXISTS source_runs ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, source_id TEXT NOT NULL, started_at TEXT NOT NULL, "
      "duration_ms INTEGER NOT NULL DEFAULT 0, outcome TEXT NOT NULL, http_status INTEGER, "
      "network_kind TEXT NOT NULL DEFAULT '', error TEXT NOT NULL DEFAULT '', "
      "entries_found INTEGER NOT NULL DEFAULT 0, matched INTEGER NOT NULL DEFAULT 0, "
      "added INTEGER NOT NULL DEFAULT 0, store_failed INTEGER NOT NULL DEFAULT 0, "
      "body_bytes INTEGER NOT NULL DEFAULT 0, answered_by TEXT NOT NULL DEFAULT '', "
      "answer_index INTEGER NOT NULL DEFAULT 0, max_items INTEGER NOT NULL DEFAULT 0, "
      "newest_item_date TEXT NOT NULL DEFAULT '', oldest_item_date TEXT NOT NULL DEFAULT '', "
      "median_gap_days REAL)");
  // Serves the newest-first read of one source and the trim's subquery, which walks that source's
  // rows by id.
  conn.exec("CREATE INDEX IF NOT EXISTS idx_source_runs_source ON source_runs(source_id, id)");
  // url is the key, so an address holds at most one set of validators; basis records what they
  // were saved under.
  conn.exec(
      "CREATE TABLE IF NOT EXISTS http_validators (url TEXT PRIMARY KEY, source_id TEXT NOT "
      "NULL, etag TEXT NOT NULL DEFAULT '', last_modified TEXT NOT NULL DEFAULT '', basis TEXT "
      "NOT NULL)");
}

void insert_source_run(const Store& store, const SourceRun& run, const BusyWait& wait) {
  if (store.team) {
    team::insert_source_run(*store.team, run);
    return;
  }
  Connection conn(get_db_path(store));
  // Set before the transaction begins, so the lock wait of BEGIN IMMEDIATE already honours the
  // deadline and cancel flag; without a deadline the connection's fixed busy timeout applies.
  if (wait.deadline) conn.set_busy_deadline(*wait.deadline, wait.cancel);
  Transaction tx(conn);
  auto s = conn.prepare(std::string("INSERT INTO source_runs (") + RUN_COLUMNS +
                        ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  s.bind(1, run.source_id).bind(2, run.started_at).bind(3, run.duration_ms).bind(4, run.outcome);
  s.bind_optional(5, run.http_status).bind(6, run.network_kind).bind(7, run.error);
  s.bind(8, std::int64_t{run.entries_found}).bind(9, std::int64_t{run.matched});
  s.bind(10, std::int64_t{run.added}).bind(11, std::int64_t{run.store_failed});
  s.bind(12, run.body_bytes).bind(13, run.answered_by).bind(14, std::int64_t{run.answer_index});
  s.bind(15, std::int64_t{run.max_items}).bind(16, run.newest_item_date);
  s.bind(17, run.oldest_item_date);
  if (run.median_gap_days) {
    // The statement binds integers and text; the column's type makes the text a number.
    s.bind(18, std::to_string(*run.median_gap_days));
  } else {
    // Read back by fetch_source_runs as an empty optional.
    s.bind_null(18);
  }
  s.run();
  // The subquery finds the id at offset SOURCE_RUNS_KEPT counting down from the newest, and every
  // row at or below it goes. With 201 rows and 200 kept, offset 200 is the oldest row, which is
  // deleted; with 200 or fewer the subquery yields NULL, id <= NULL is never true, and nothing is
  // removed.
  auto trim = conn.prepare(
      "DELETE FROM source_runs WHERE source_id = ?1 AND id <= (SELECT id FROM source_runs "
      "WHERE source_id = ?1 ORDER BY id DESC LIMIT 1 OFFSET ?2)");
  trim.bind(1, run.source_id).bind(2, std::int64_t{SOURCE_RUNS_KEPT});
  trim.run();
  // Committed only after both insert and trim; if either throws, the connection's destructor rolls
  // both back.
  tx.commit();
}

std::vector<SourceRun> fetch_source_runs(const Store& store, const std::string& source_id,
                                         int limit) {
  if (store.team) return team::fetch_source_runs(*store.team, source_id, limit);
  Connection conn(get_db_path(store));
  // ORDER BY id DESC gives newest first because AUTOINCREMENT ids only grow.
  auto s = conn.prepare(std::string("SELECT id, ") + RUN_COLUMNS +
                        " FROM source_runs WHERE source_id = ? ORDER BY id DESC LIMIT ?");
  s.bind(1, source_id).bind(2, std::int64_t{limit});
  std::vector<SourceRun> out;
  while (s.step()) {
    SourceRun r;
    r.id = s.get_int("id");
    r.source_id = s.get_text("source_id");
    r.started_at = s.get_text("started_at");
    r.duration_ms = s.get_int("duration_ms");
    r.outcome = s.get_text("outcome");
    r.http_status = s.get_optional_int("http_status");
    r.network_kind = s.get_text("network_kind");
    r.error = s.get_text("error");
    r.entries_found = static_cast<int>(s.get_int("entries_found"));
    r.matched = static_cast<int>(s.get_int("matched"));
    r.added = static_cast<int>(s.get_int("added"));
    r.store_failed = static_cast<int>(s.get_int("store_failed"));
    r.body_bytes = s.get_int("body_bytes");
    r.answered_by = s.get_text("answered_by");
    r.answer_index = static_cast<int>(s.get_int("answer_index"));
    r.max_items = static_cast<int>(s.get_int("max_items"));
    r.newest_item_date = s.get_text("newest_item_date");
    r.oldest_item_date = s.get_text("oldest_item_date");
    // The REAL cell is read as text and parsed with std::stod; NULL leaves the optional empty.
    if (const auto gap = s.get_optional_text("median_gap_days")) {
      r.median_gap_days = std::stod(*gap);
    }
    out.push_back(std::move(r));
  }
  return out;
}

ValidatorMap load_validators(const Store& store, const std::string& basis, const BusyWait& wait) {
  if (store.team) return team::load_validators(*store.team, basis);
  Connection conn(get_db_path(store));
  if (wait.deadline) conn.set_busy_deadline(*wait.deadline, wait.cancel);
  auto s = conn.prepare("SELECT url, etag, last_modified FROM http_validators WHERE basis = ?");
  s.bind(1, basis);
  ValidatorMap out;
  while (s.step()) {
    out[s.get_text("url")] = PageValidators{s.get_text("etag"), s.get_text("last_modified")};
  }
  return out;
}

void save_validators(const Store& store, const std::string& source_id, const std::string& url,
                     const PageValidators& validators, const std::string& basis,
                     const BusyWait& wait) {
  if (store.team) {
    team::save_validators(*store.team, source_id, url, validators, basis);
    return;
  }
  Connection conn(get_db_path(store));
  if (wait.deadline) conn.set_busy_deadline(*wait.deadline, wait.cancel);
  Transaction tx(conn);
  // Deleting by source_id clears every address the source kept before, and by url a row another
  // source holds for the same address, so the insert cannot collide on the url key.
  auto drop = conn.prepare("DELETE FROM http_validators WHERE source_id = ? OR url = ?");
  drop.bind(1, source_id).bind(2, url);
  drop.run();
  auto s = conn.prepare(
      "INSERT INTO http_validators (url, source_id, etag, last_modified, basis) "
      "VALUES (?,?,?,?,?)");
  s.bind(1, url).bind(2, source_id).bind(3, validators.etag).bind(4, validators.last_modified);
  s.bind(5, basis);
  s.run();
  tx.commit();
}

void drop_validators(const Store& store, const std::string& source_id, const BusyWait& wait) {
  if (store.team) {
    team::drop_validators(*store.team, source_id);
    return;
  }
  Connection conn(get_db_path(store));
  if (wait.deadline) conn.set_busy_deadline(*wait.deadline, wait.cancel);
  auto s = conn.prepare("DELETE FROM http_validators WHERE source_id = ?");
  s.bind(1, source_id);
  s.run();
}

void clear_validators(Connection& conn) {
  // Takes only the caller's connection, so the team side is not touched.
  conn.exec("DELETE FROM http_validators");
}

}  // namespace norta::db
