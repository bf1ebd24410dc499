/*
 * Implements the libpq wrapper. Params collects values as text and hands back numbered
 * placeholders. Connection sends them through PQexecParams, or asynchronously while a cancel flag
 * is set, checks each status and throws DatabaseError with the trimmed message. Result owns the
 * returned PGresult and reads its cells as text. Transaction sends BEGIN, and its destructor sends
 * ROLLBACK unless commit() ran; both endings run with the cancel flag removed.
 * receive_notifications serves the listener by polling the socket and draining PQnotifies.
 */
#include "db/team_pq.h"

#include <charconv>
#include <cstring>

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace norta::db::pg {

namespace {

// The code a DatabaseError from the team store carries: none of the local engine's codes.
constexpr int SERVER_ERROR = -1;

// libpq messages end in a newline, which is trimmed here. A null or blank message becomes fixed
// text, so a DatabaseError never carries an empty one.
std::string trimmed_message(const char* message) {
  std::string out = message != nullptr ? message : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out.empty() ? "unknown server error" : out;
}

}  // namespace

// Numbered by the count after the push: the first value gives "$1", the third "$3". A nullopt
// value is sent as SQL NULL.
std::string Params::add_value(std::optional<std::string> value) {
  values_.push_back(std::move(value));
  std::string placeholder = "$";
  placeholder += std::to_string(values_.size());
  return placeholder;
}

std::string Params::add_ids(const std::vector<std::int64_t>& ids) {
  // Ids 4, 7 and 9 give "{4,7,9}". An empty list gives "{}", an empty array.
  std::string array = "{";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) array += ',';
    array += std::to_string(ids[i]);
  }
  return add_value(array + "}");
}

std::string Params::add_texts(const std::vector<std::string>& texts) {
  std::string array = "{";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) array += ',';
    array += '"';
    for (const char c : texts[i]) {
      if (c == '"' || c == '\\') array += '\\';
      array += c;
    }
    array += '"';
  }
  return add_value(array + "}");
}

Result::~Result() {
  if (result_ != nullptr) PQclear(result_);
}

int Result::rows() const {
  return PQntuples(result_);
}

bool Result::is_null(int row, int column) const {
  return PQgetisnull(result_, row, column) != 0;
}

std::string Result::text(int row, int column) const {
  return std::string(view(row, column));
}

std::string_view Result::view(int row, int column) const {
  // Points into the result's own memory, so the view is valid only while this Result lives.
  return {PQgetvalue(result_, row, column),
          static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

std::int64_t Result::integer(int row, int column) const {
  const std::string_view v = view(row, column);
  std::int64_t out = 0;
  std::from_chars(v.data(), v.data() + v.size(), out);
  return out;
}

bool Result::boolean(int row, int column) const {
  // In text format the server sends booleans as "t" or "f".
  return !is_null(row, column) && view(row, column) == "t";
}

std::optional<std::string> Result::optional_text(int row, int column) const {
  if (is_null(row, column)) return std::nullopt;
  return text(row, column);
}

std::optional<std::int64_t> Result::optional_integer(int row, int column) const {
  if (is_null(row, column)) return std::nullopt;
  return integer(row, column);
}

int Result::column(std::string_view name) const {
  return PQfnumber(result_, std::string(name).c_str());
}

std::int64_t Result::affected() const {
  // PQcmdTuples gives an empty string for commands that report no count, and that reads as 0.
  const char* n = PQcmdTuples(result_);
  std::int64_t out = 0;
  std::from_chars(n, n + std::strlen(n), out);
  return out;
}

std::string Result::command_status() const {
  return PQcmdStatus(result_);
}

Connection::Connection(const std::vector<std::pair<std::string, std::string>>& parameters) {
  // The pointer arrays point into `parameters`, which outlives the call. Both end in the null
  // entry PQconnectdbParams requires, and expand_dbname 0 keeps a value from being read as a
  // connection string.
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : parameters) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
  if (conn_ == nullptr)
    throw DatabaseError("out of memory opening a server connection", SERVER_ERROR);
  // A failed PGconn must still be finished. The message is copied first, because PQfinish frees
  // it.
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string message = trimmed_message(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw DatabaseError(message, SERVER_ERROR);
  }
}

Connection::~Connection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

// The result is cleared here because no Result will own it after the throw.
void Connection::fail(pg_result* result) const {
  std::string message;
  if (result != nullptr) {
    message = trimmed_message(PQresultErrorMessage(result));
    PQclear(result);
  } else {
    message = trimmed_message(PQerrorMessage(conn_));
  }
  throw DatabaseError(message, SERVER_ERROR);
}

Result Connection::exec(std::string_view sql, const Params& params) {
  std::vector<const char*> values;
  values.reserve(params.values().size());
  // A nullopt value becomes a null pointer, which libpq sends as SQL NULL. The pointers refer to
  // the strings inside `params` and are used only during this call.
  for (const auto& v : params.values()) values.push_back(v ? v->c_str() : nullptr);
  const std::string text(sql);
  pg_result* result = cancel_ != nullptr
                          ? exec_watching_cancel(text, values)
                          : PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()),
                                         nullptr, values.data(), nullptr, nullptr, 0);
  // A null result is treated as a fatal error, and fail() then takes the connection's own message.
  const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result);
  // Counted only on success, since fail() throws before this point.
  ++answered_;
  return Result(result);
}

pg_result* Connection::exec_watching_cancel(const std::string& sql,
                                            const std::vector<const char*>& values) {
  // If the send itself fails, nullptr is returned; exec() treats it as fatal and reports the
  // connection's message.
  if (PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0) == 0) {
    return nullptr;
  }
  bool cancel_sent = false;
  while (PQisBusy(conn_) != 0) {
    if (!cancel_sent && cancel_->load()) {
      // The server ends the statement with "canceling statement due to user request".
      if (PGcancel* request = PQgetCancel(conn_)) {
        char reason[256];
        // The cancel request's own outcome is ignored. Whether it took effect shows in the
        // statement's result.
        PQcancel(request, reason, static_cast<int>(sizeof reason));
        PQfreeCancel(request);
      }
      // Sent at most once per statement, even if the flag stays raised while the wait goes on.
      cancel_sent = true;
    }
    // Short naps: a raised flag is seen within a tenth of a second.
#ifdef _WIN32
    WSAPOLLFD socket{static_cast<SOCKET>(PQsocket(conn_)), POLLRDNORM, 0};
    WSAPoll(&socket, 1, 100);
#else
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    poll(&socket, 1, 100);
#endif
    // Once input can no longer be read, the loop ends, and PQgetResult below returns the error
    // result.
    if (PQconsumeInput(conn_) == 0) break;  // the connection went: the result says so
  }
  // One statement gives one result; the last one is the statement's, as PQexecParams returns.
  pg_result* last = nullptr;
  // Results are drained until PQgetResult gives null, which leaves the connection ready for the
  // next statement.
  while (pg_result* next = PQgetResult(conn_)) {
    if (last != nullptr) PQclear(last);
    last = next;
  }
  return last;
}

void Connection::exec_script(std::string_view sql) {
  // PQexec without values accepts several statements, and only the last result's status is
  // checked.
  pg_result* result = PQexec(conn_, std::string(sql).c_str());
  const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result);
  ++answered_;
  PQclear(result);
}

std::optional<std::vector<std::string>> Connection::receive_notifications(std::string_view channel,
                                                                          int timeout_ms) {
  if (!usable()) return std::nullopt;
#ifdef _WIN32
  WSAPOLLFD socket{static_cast<SOCKET>(PQsocket(conn_)), POLLRDNORM, 0};
  WSAPoll(&socket, 1, timeout_ms);
#else
  pollfd socket{PQsocket(conn_), POLLIN, 0};
  poll(&socket, 1, timeout_ms);
#endif
  if (PQconsumeInput(conn_) == 0 || !usable()) return std::nullopt;
  std::vector<std::string> out;
  while (PGnotify* n = PQnotifies(conn_)) {
    // Notices on other channels, or with no payload, are freed without being returned.
    if (n->relname != nullptr && channel == n->relname && n->extra != nullptr) {
      out.emplace_back(n->extra);
    }
    PQfreemem(n);
  }
  return out;
}

bool Connection::usable() const {
  return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

bool Connection::in_transaction() const {
  const PGTransactionStatusType t = PQtransactionStatus(conn_);
  // INERROR counts as well: after a failed statement the server keeps the transaction open until
  // it is ended.
  return t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
}

Transaction::Transaction(Connection& conn) : conn_(conn) {
  conn_.exec("BEGIN");
}

Transaction::~Transaction() {
  // With the connection gone there is nothing to send.
  if (!open_ || !conn_.usable()) return;
  try {
    finish("ROLLBACK");
  } catch (const DatabaseError&) {
    // The connection went while unwinding; the server rolls back on its own.
  }
}

void Transaction::commit() {
  // Cleared before COMMIT is sent, so the destructor sends no ROLLBACK after commit(), even if
  // commit() throws.
  open_ = false;
  const Result done = finish("COMMIT");
  // A COMMIT on a transaction in error is answered "ROLLBACK" without any error. The command
  // status, not exec()'s success, tells whether the writes stand.
  if (done.command_status() != "COMMIT") {
    throw DatabaseError("the server rolled the transaction back", SERVER_ERROR);
  }
}

Result Transaction::finish(std::string_view sql) {
  // The flag is removed for the ending statement and restored afterwards, whether that statement
  // succeeds or throws.
  const std::atomic<bool>* watched = conn_.cancel();
  conn_.set_cancel(nullptr);
  try {
    Result result = conn_.exec(sql);
    conn_.set_cancel(watched);
    return result;
  } catch (...) {
    conn_.set_cancel(watched);
    throw;
  }
}

}  // namespace norta::db::pg
