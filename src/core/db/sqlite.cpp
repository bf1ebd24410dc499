/*
 * Wraps the SQLite C API in two owning types: Connection holds one database handle and Statement
 * one prepared statement made from it. Every engine return code is checked, and a failure becomes
 * DatabaseError carrying the engine's message and code. A Statement keeps only a pointer to its
 * Connection for raising errors, so it must be finished before that Connection is destroyed.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "text/utf8.h"

namespace norta::db {

Connection::Connection(const std::filesystem::path& file) {
  const std::string name = text::path_to_utf8(file);
  // A connection never leaves the thread that opened it, so the engine needs no mutex per call.
  const int rc =
      sqlite3_open_v2(name.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still return a handle with a more specific message; without one only the
    // generic text for the code exists. The handle is closed either way before the throw.
    const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError(msg, rc);
  }
  // The default wait for a locked database; set_busy_deadline later replaces it, since installing
  // a busy handler clears this timeout.
  sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
}

Connection::~Connection() {
  if (!db_) return;
  // An open transaction is rolled back: writes not committed are discarded with the connection.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  // close_v2 puts off the real close until any statements still open are finalized.
  sqlite3_close_v2(db_);
}

void Connection::fail(int rc) const {
  throw DatabaseError(sqlite3_errmsg(db_), rc);
}

void Connection::exec(std::string_view sql) {
  // Copied because sqlite3_exec needs a null-terminated string, which a string_view need not be.
  const std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // sqlite3_exec allocates err for the caller, so it is freed before the throw; when it is null
    // the code's generic text is used.
    const std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw DatabaseError(msg, rc);
  }
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the view needs no terminator; text after the first statement is
  // ignored.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) fail(rc);
  return Statement(*this, stmt);
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}
int Connection::changes() const {
  return sqlite3_changes(db_);
}

bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

void Connection::set_busy_deadline(std::chrono::steady_clock::time_point deadline,
                                   const std::atomic<bool>* cancel) {
  busy_deadline_ = deadline;
  busy_cancel_ = cancel;
  // this is the handler's context, so every retry reads the deadline and cancel flag from this
  // live Connection; the flag must outlive it.
  sqlite3_busy_handler(db_, &Connection::on_busy, this);
}

int Connection::on_busy(void* self, int) {
  // Short naps: a cancel (the window closing) is seen within a few milliseconds.
  constexpr auto NAP = std::chrono::milliseconds(10);
  const auto* conn = static_cast<const Connection*>(self);
  // Returning 0 ends the wait and the call fails with SQLITE_BUSY, raised as DatabaseError; cancel
  // is checked before the deadline so it wins at once.
  if (conn->busy_cancel_ != nullptr && conn->busy_cancel_->load()) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (now >= conn->busy_deadline_) return 0;
  // The nap is capped at the time left: with 4 ms left it sleeps 4 ms, and the next call returns
  // 0.
  std::this_thread::sleep_for(
      std::min<std::chrono::steady_clock::duration>(NAP, conn->busy_deadline_ - now));
  return 1;
}

// Names are captured once so by-name reads scan this vector rather than ask the engine per cell.
Statement::Statement(const Connection& conn, sqlite3_stmt* stmt) : conn_(&conn), stmt_(stmt) {
  const int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) columns_.emplace_back(sqlite3_column_name(stmt_, i));
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), columns_(std::move(other.columns_)) {
  // Only one destructor may finalize the handle.
  other.stmt_ = nullptr;
}

Statement& Statement::bind(int index, std::string_view value) {
  const int rc = sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                   SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) conn_->fail(rc);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) conn_->fail(rc);
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind_optional(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) conn_->fail(rc);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // fail never returns, so nothing follows it.
  conn_->fail(rc);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // Every parameter goes back to NULL, so a reused statement must be bound again in full.
  sqlite3_clear_bindings(stmt_);
}

int Statement::index_of(std::string_view column) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i] == column) return static_cast<int>(i);
  }
  // ArticleColumns catches this to treat a column as absent.
  throw DatabaseError("no such column: " + std::string(column), SQLITE_ERROR);
}

bool Statement::is_null_at(int i) const {
  return sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

std::int64_t Statement::int_at(int i) const {
  return sqlite3_column_int64(stmt_, i);
}

std::string Statement::text_at(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  // A NULL cell reads as empty text, so only optional_text_at tells NULL from ''. The length comes
  // from the byte count, which keeps embedded null bytes.
  if (!p) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::optional<std::string> Statement::optional_text_at(int i) const {
  if (is_null_at(i)) return std::nullopt;
  return text_at(i);
}

std::optional<std::int64_t> Statement::optional_int_at(int i) const {
  if (is_null_at(i)) return std::nullopt;
  return int_at(i);
}

bool Statement::is_null(std::string_view column) const {
  return is_null_at(index_of(column));
}
std::int64_t Statement::get_int(std::string_view column) const {
  return int_at(index_of(column));
}
std::string Statement::get_text(std::string_view column) const {
  return text_at(index_of(column));
}

std::optional<std::string> Statement::get_optional_text(std::string_view column) const {
  return optional_text_at(index_of(column));
}

// The cell's type is checked before the value, so NULL is told apart from 0.
std::optional<std::int64_t> Statement::get_optional_int(std::string_view column) const {
  return optional_int_at(index_of(column));
}

}  // namespace norta::db
