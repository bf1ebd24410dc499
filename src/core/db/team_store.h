#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/source_runs.h"
#include "db/team_pq.h"

// The team store: the same operations as the local store, kept on a PostgreSQL server that a
// team shares. One long-lived connection per program (with TCP keepalives and a statement
// time-out), used by one thread at a time and opened again after it was lost; a write is
// reported done only once the server committed it.
namespace norta::db {

// An address the team store refuses, with the reason in the user's words.
class TeamAddressError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The connection parameters read from a "postgresql://user@host:port/db" address under the
// store's rules: no password in it (the process list shows it; libpq's password or service file
// holds it); for a host that is not loopback, sslmode verify-full, the default, and a CA file
// that exists. Throws TeamAddressError.
struct TeamAddress {
  std::vector<std::pair<std::string, std::string>> parameters;  // libpq's names
  bool loopback = false;
};
TeamAddress read_team_address(std::string_view address);

// Where libpq looks for the CA certificates when the address names none.
std::filesystem::path default_root_certificate();

// How long one statement may run on the server before it is cancelled.
inline constexpr std::chrono::seconds TEAM_STATEMENT_TIMEOUT{30};
// The schema's version; store-setup brings an older one up to it.
inline constexpr int TEAM_SCHEMA_VERSION = 2;

class TeamStore final {
 public:
  // Checks the address at once (TeamAddressError); connects at first use.
  explicit TeamStore(std::string_view address);
  TeamStore(const TeamStore&) = delete;
  TeamStore& operator=(const TeamStore&) = delete;

  // Runs `work` on the connection, alone: other threads wait. A connection known to be lost is
  // opened again first. One found lost by the work's first statement (a server restarted, an
  // idle connection cut) is opened again and the work run once more: nothing of it reached the
  // server. A connection lost later fails the work, which the server rolls back.
  template <typename Work>
  auto with(Work&& work) -> decltype(work(std::declval<pg::Connection&>())) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pg::Connection& conn = connection();
    const std::uint64_t answered = conn.answered();
    try {
      const CancelScope scope(conn, stop_);
      return work(conn);
    } catch (const DatabaseError&) {
      if (conn.usable() || conn.answered() != answered) throw;
    }
    pg::Connection& again = connection();
    const CancelScope scope(again, stop_);
    return work(again);
  }

  // Until resume_waits(), every statement waiting on the server is cancelled: a window that
  // gave up waiting for a call is not held up by it when it closes. A work with a stop flag of
  // its own is stopped by that flag.
  void stop_waits() { stop_.store(true); }
  void resume_waits() { stop_.store(false); }

  // The member's name, recorded with each status and memo written through this store. By
  // default the computer's user name (USER or USERNAME), else 「不明」.
  void set_member(std::string name);
  // The address as given (it holds no password), for a second connection such as a listener's.
  const std::string& address_text() const { return address_text_; }
  std::string member() const;
  // This program's own mark in the run lease: the member, the computer, the process and a
  // random number, so that two programs of one member never take each other's lease.
  const std::string& lease_token() const { return lease_token_; }

 private:
  // A stop flag a work hands to its connection holds only for that work.
  struct CancelScope {
    CancelScope(pg::Connection& c, const std::atomic<bool>& stop) : conn(c) {
      conn.set_cancel(&stop);
    }
    ~CancelScope() { conn.set_cancel(nullptr); }
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;
    pg::Connection& conn;
  };
  pg::Connection& connection();

  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  mutable std::mutex member_mutex_;
  std::string member_;
  std::string lease_token_;
  TeamAddress address_;
  std::string address_text_;
  std::unique_ptr<pg::Connection> conn_;
};

namespace team {

// What the connected role may do with the schema: its tables are current, it may create or
// migrate them (it owns the database), or neither.
enum class SchemaState { current, creatable, missing };

// Creates the extension, the schema and its tables, or brings an older schema up to date; the
// work of the database's owner. Throws DatabaseError when the role may not.
void setup_schema(TeamStore& team);
// At first use: nothing when current; sets up when the role owns the database; otherwise throws
// DatabaseError naming the command the administrator runs.
void ensure_schema(TeamStore& team);

// The operations of the local store, by the same names (team_*.cpp).
void initialize(TeamStore& team, const Store& store, bool insert_dummy_for_dev);
std::string get_app_state(TeamStore& team, std::string_view key);
void set_app_states(TeamStore& team, std::span<const std::pair<std::string, std::string>> values,
                    const BusyWait& wait);
std::vector<Article> fetch_articles(TeamStore& team, const ArticleFilters& filters);
ArticleIds fetch_article_ids(TeamStore& team, const ArticleFilters& filters,
                             std::string_view sort_column, bool descending,
                             const std::string& now_text);
ListTotals count_list_totals(TeamStore& team);
ArticleCounts count_articles(TeamStore& team);
std::vector<ListRow> fetch_list_rows(TeamStore& team, std::span<const std::int64_t> ids);
std::vector<Article> fetch_articles_by_id(TeamStore& team, std::span<const std::int64_t> ids);
std::int64_t count_deleted_urls(TeamStore& team);
std::vector<std::string> fetch_distinct_sources(TeamStore& team);
std::int64_t clear_articles(TeamStore& team);
std::vector<StatusBefore> change_articles_status(TeamStore& team,
                                                 std::span<const std::int64_t> article_ids,
                                                 std::string_view status);
void restore_articles_status(TeamStore& team, std::span<const StatusBefore> before);
bool update_article_memo(TeamStore& team, std::int64_t article_id, std::string_view memo);
MemoSave save_article_memo(TeamStore& team, std::int64_t article_id, std::string_view read,
                           std::string_view memo);
RunLease take_run_lease(TeamStore& team, std::chrono::seconds ttl);
bool renew_run_lease(TeamStore& team, std::chrono::seconds ttl);
void release_run_lease(TeamStore& team);
// Deletes the articles and remembers their addresses; `keep_history` keeps their deadline
// changes for an undo.
std::vector<Article> delete_articles(TeamStore& team, std::span<const std::int64_t> article_ids,
                                     bool keep_history);
void restore_articles(TeamStore& team, std::span<const Article> articles);
UpsertResult upsert_articles(TeamStore& team, const std::vector<NewArticle>& batch,
                             const BusyWait& wait);
std::vector<Keyword> fetch_keywords(TeamStore& team);
void save_keywords(TeamStore& team, const std::vector<Keyword>& keywords);
std::uint64_t keywords_generation(TeamStore& team);
void insert_source_run(TeamStore& team, const SourceRun& run);
std::vector<SourceRun> fetch_source_runs(TeamStore& team, const std::string& source_id, int limit);
ValidatorMap load_validators(TeamStore& team, const std::string& basis);
void save_validators(TeamStore& team, const std::string& source_id, const std::string& url,
                     const PageValidators& validators, const std::string& basis);
void drop_validators(TeamStore& team, const std::string& source_id);

// A lock every write of articles and addresses takes for its transaction, so that two programs
// storing at once judge each address against what the other committed.
void lock_article_writes(pg::Connection& conn, const BusyWait& wait = {});
// Makes the rest of the transaction wait for other programs' locks only until the wait's
// deadline, and stop waiting at once when its cancel flag is raised.
void apply_store_wait(pg::Connection& conn, const BusyWait& wait);

}  // namespace team
}  // namespace norta::db
