#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The one wrapper around the SQLite C API: it binds parameters, checks every return code and
// throws DatabaseError with the engine's own message.
namespace norta::db {

class DatabaseError final : public std::runtime_error {
 public:
  DatabaseError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Statement;

// One connection, closed by its destructor on every path. Uncommitted writes are rolled back
// when it closes.
class Connection final {
 public:
  static constexpr int BUSY_TIMEOUT_MS = 5000;

  explicit Connection(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);
  std::int64_t last_insert_rowid() const;
  int changes() const;
  // Whether a transaction is open. The engine rolls a whole transaction back on some failures
  // (a full disk among them); a savepoint taken inside it is then gone too.
  bool in_transaction() const;
  // Replaces the busy wait: a locked store is waited for until `deadline`, and not at all once
  // `cancel` (when given) is set.
  void set_busy_deadline(std::chrono::steady_clock::time_point deadline,
                         const std::atomic<bool>* cancel = nullptr);
  [[noreturn]] void fail(int rc) const;
  sqlite3* handle() const { return db_; }

 private:
  static int on_busy(void* self, int count);

  sqlite3* db_ = nullptr;
  std::chrono::steady_clock::time_point busy_deadline_{};
  const std::atomic<bool>* busy_cancel_ = nullptr;
};

// A prepared statement. Columns are read by name, as the store hands rows out keyed by name.
class Statement final {
 public:
  Statement(const Connection& conn, sqlite3_stmt* stmt);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, std::int64_t value);
  Statement& bind_optional(int index, const std::optional<std::string>& value);
  Statement& bind_optional(int index, const std::optional<std::int64_t>& value);
  Statement& bind_null(int index);

  // Returns true while a row is available; false when done.
  bool step();
  void run() {
    while (step()) {
    }
  }
  void reset();

  // Column position by name, for reading many rows without a look-up per cell.
  int index_of(std::string_view column) const;
  bool is_null_at(int index) const;
  std::int64_t int_at(int index) const;
  std::string text_at(int index) const;
  std::optional<std::string> optional_text_at(int index) const;
  std::optional<std::int64_t> optional_int_at(int index) const;

  bool is_null(std::string_view column) const;
  std::int64_t get_int(std::string_view column) const;
  std::string get_text(std::string_view column) const;
  std::optional<std::string> get_optional_text(std::string_view column) const;
  std::optional<std::int64_t> get_optional_int(std::string_view column) const;

 private:
  const Connection* conn_;
  sqlite3_stmt* stmt_;
  std::vector<std::string> columns_;
};

}  // namespace norta::db
