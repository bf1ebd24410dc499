#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"

struct pg_conn;
struct pg_result;

// The one wrapper around libpq: statements with their values passed apart from the text (never
// spliced into it), every result checked, failures thrown as DatabaseError with the server's
// own message. Nothing here ever writes the connection's parameters anywhere.
namespace norta::db::pg {

// The values of one statement, numbered as they are added: add() returns "$n" for the text.
class Params final {
 public:
  std::string add(const std::optional<std::string>& value) { return add_value(value); }
  std::string add(const std::string& value) { return add_value(value); }
  std::string add(std::string_view value) { return add_value(std::string(value)); }
  std::string add(const char* value) { return add_value(std::string(value)); }
  std::string add(std::int64_t value) { return add_value(std::to_string(value)); }
  std::string add(const std::optional<std::int64_t>& value) {
    return value ? add(*value) : add_value(std::nullopt);
  }
  // An array of whole numbers, as one value ("{1,2,3}"), for "= ANY($n::bigint[])".
  std::string add_ids(const std::vector<std::int64_t>& ids);
  // An array of texts, each quoted, for "= ANY($n::text[])".
  std::string add_texts(const std::vector<std::string>& texts);
  const std::vector<std::optional<std::string>>& values() const { return values_; }

 private:
  std::string add_value(std::optional<std::string> value);
  std::vector<std::optional<std::string>> values_;
};

// A result, cleared by its destructor. Cells are read as the server sends them: text.
class Result final {
 public:
  explicit Result(pg_result* result) : result_(result) {}
  ~Result();
  Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&&) = delete;

  int rows() const;
  bool is_null(int row, int column) const;
  std::string text(int row, int column) const;
  std::string_view view(int row, int column) const;
  std::int64_t integer(int row, int column) const;
  bool boolean(int row, int column) const;  // NULL reads false
  std::optional<std::string> optional_text(int row, int column) const;
  std::optional<std::int64_t> optional_integer(int row, int column) const;
  int column(std::string_view name) const;  // -1 when absent
  // The rows a command changed ("UPDATE 3" gives 3).
  std::int64_t affected() const;
  std::string command_status() const;

 private:
  pg_result* result_;
};

// One connection to the server, closed by its destructor.
class Connection final {
 public:
  // Opens it with these parameters (libpq's names); throws DatabaseError with the server's or
  // the library's reason.
  explicit Connection(const std::vector<std::pair<std::string, std::string>>& parameters);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result exec(std::string_view sql, const Params& params = {});
  // While set, a statement still waiting on the server (for a lock, say) is cancelled as soon
  // as the flag is raised; it then fails as any refused statement does.
  void set_cancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  const std::atomic<bool>* cancel() const { return cancel_; }
  // Statements without values, several at once (the schema's).
  void exec_script(std::string_view sql);
  // False once the connection was lost; the next use opens another.
  bool usable() const;
  // Whether the server holds an open transaction for this connection.
  bool in_transaction() const;

  // For a listening connection: waits up to `timeout` for the server to send something, reads
  // it, and returns the payloads of the notifications received on `channel` (possibly none).
  // Returns no list at all when the connection was lost.
  std::optional<std::vector<std::string>> receive_notifications(std::string_view channel,
                                                                int timeout_ms);
  // How many statements the server answered on this connection: a work whose first statement
  // found the connection gone never reached the server.
  std::uint64_t answered() const { return answered_; }

 private:
  [[noreturn]] void fail(pg_result* result) const;
  pg_result* exec_watching_cancel(const std::string& sql, const std::vector<const char*>& values);
  pg_conn* conn_ = nullptr;
  const std::atomic<bool>* cancel_ = nullptr;
  std::uint64_t answered_ = 0;
};

// A transaction, rolled back by the destructor unless committed. A commit the server turned
// into a rollback (after a failed statement) throws: a write is never taken for done unless it
// is.
class Transaction final {
 public:
  explicit Transaction(Connection& conn);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  // COMMIT and ROLLBACK are never cancelled: a raised stop flag ends waits, not the ending.
  Result finish(std::string_view sql);
  Connection& conn_;
  bool open_ = true;
};

}  // namespace norta::db::pg
