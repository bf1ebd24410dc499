#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/records.h"
#include "db/sqlite.h"

// The store: schema, migration, seeding, app_state and every query the program makes. The local
// store opens a connection for each operation and closes it on every path; the team store keeps
// one for the program. Failures throw DatabaseError with the engine's message.
namespace norta::db {

class TeamStore;

// Where the store lives. The program passes its own folder; tests pass a temporary one. With a
// team store set, every operation below works on the team's server instead of the local file,
// with the same results (see db/team_store.h); the folder still holds the program's own files.
struct Store {
  Store() = default;
  Store(std::filesystem::path base, std::optional<std::filesystem::path> seed = std::nullopt,
        std::shared_ptr<TeamStore> team_store = {})
      : base_dir(std::move(base)), keywords_json(std::move(seed)), team(std::move(team_store)) {}

  std::filesystem::path base_dir;                      // holds data/norta.db
  std::optional<std::filesystem::path> keywords_json;  // seed file; none: the built-in copy
  std::shared_ptr<TeamStore> team;                     // none: the local store

  // The file on this computer alone, also while a team store is in use: it keeps what belongs
  // to this computer (see is_team_state_key).
  Store local() const { return Store(base_dir, keywords_json); }
};

// With a team store, which app_state keys the team shares: the time of the last check and how it
// went, the fetch limit and the sources' switches. Every other key (the window as it was left,
// the filters, the proxy, the automatic checks and their schedule, the store's own address)
// belongs to one computer and stays in its local file.
bool is_team_state_key(std::string_view key);

inline constexpr const char* DB_PATH = "data/norta.db";
inline constexpr const char* KEYWORDS_JSON = "data/initial_keywords.json";

inline constexpr const char* STATUS_UNREAD = "未読";
inline constexpr const char* STATUS_CHECKED = "確認済み";
inline constexpr const char* STATUS_ON_HOLD = "保留";
inline constexpr const char* STATUS_NO_ACTION = "対応不要";
inline constexpr const char* FILTER_ALL = "すべて";
inline constexpr const char* NOT_CHECKED_YET = "未確認";

inline constexpr const char* EXPECTED_CHECKS_DEFAULT =
    "自社事業・契約書・社内規程への影響有無を確認してください。必要に応じて所管部署へ共有してくださ"
    "い。";

extern const std::array<std::string_view, 42> PRIMARY_KEYWORDS;
extern const char* const SCHEMA_SQL;

struct DummyArticle {
  int importance;
  const char* status;
  const char* published_date;
  const char* source;
  const char* category;
  const char* title;
  const char* summary;
  const char* url;
  const char* hit_keywords;
  const char* hit_reason;
  const char* expected_checks;
};
extern const std::array<DummyArticle, 5> DUMMY_ARTICLES;

bool is_primary_keyword(std::string_view text);

// The seed file beside the program when one exists there, else none (the built-in copy).
std::optional<std::filesystem::path> resolve_keywords_json(const std::filesystem::path& base_dir);

// The keywords a first start puts into an empty keyword table, in the store's order (by
// category, then text): the seed file's entries, switched on exactly for PRIMARY_KEYWORDS.
// Throws std::runtime_error when the seed file cannot be read or parsed.
std::vector<Keyword> seed_keywords(const Store& store);

std::filesystem::path get_db_path(const Store& store);  // creates data/ when missing
Connection get_connection(const Store& store);

void initialize_db(const Store& store, bool insert_dummy_for_dev = false);

// The outcome of the start-up integrity check.
struct StoreCheck {
  bool damaged = false;
  std::filesystem::path kept_as;  // where the damaged file now lies
};

// Runs the engine's quick check over the database file. A damaged file (a verdict other than
// "ok", or the engine calling it corrupt or no database) is renamed beside itself to
// norta.db.damaged-YYYYMMDD-HHMMSS, never deleted, and a new store is created in its place.
// A busy or locked store is not damage: that failure propagates like any other.
StoreCheck check_store_integrity(const Store& store);
// True for the engine's verdicts on a damaged file: corrupt, or not a database at all.
bool is_store_damage(const DatabaseError& error);
void insert_dummy_articles_for_dev(const Store& store);

// Reads and writes go to the team store or the local file by is_team_state_key.
std::string get_app_state(const Store& store, std::string_view key);
// How long a write waits for a store another program has locked. Without a deadline, the
// connection's own busy wait applies.
struct BusyWait {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  const std::atomic<bool>* cancel = nullptr;  // ends the wait at once when set
};
void set_app_state(const Store& store, std::string_view key, std::string_view value);
// Several values in one transaction: all of them are written or none. With a team store the
// team's keys are written first, in one transaction, then this computer's in another; when the
// first fails, nothing is written.
void set_app_states(const Store& store, std::span<const std::pair<std::string, std::string>> values,
                    const BusyWait& wait = {});

std::vector<Article> fetch_articles(const Store& store, std::string_view status_filter = FILTER_ALL,
                                    std::string_view importance_filter = FILTER_ALL,
                                    std::string_view source_type_filter = FILTER_ALL,
                                    std::string_view source_filter = FILTER_ALL,
                                    bool hide_low = false);
ArticleCounts count_articles(const Store& store);

// The list's columns, by the ids the article list uses for them.
inline constexpr std::array<std::string_view, 8> LIST_COLUMNS = {
    "importance", "date", "deadline", "category", "source", "title", "keywords", "status"};

// The ids of the articles that pass the filters, in the store's order (importance highest
// first, then the newest date, then the id), or ordered by the shown text of one list column
// (code-point order of the stored UTF-8; the importance column by rank, 高 中 低, and the status
// column in the order of work, 未読 保留 確認済み 対応不要), descending when
// `descending`; rows of equal text keep the store's order in both directions. An unknown
// column gives the store's order.
// The deadline column puts the open calls first, nearest deadline first, then the closed ones,
// latest first, and the articles without a deadline last; `descending` reverses the open and
// closed rows and keeps those without a deadline last. Open and closed, for this order and for
// the filter `open_only`, are judged at `now` (the current time when none is given).
ArticleIds fetch_article_ids(const Store& store, const ArticleFilters& filters,
                             std::string_view sort_column = {}, bool descending = false,
                             std::optional<std::chrono::system_clock::time_point> now = {});
// Total and unread articles, over all rows.
ListTotals count_list_totals(const Store& store);
// The listed columns of the articles with these ids, in the order of `ids`; ids no longer
// stored are left out.
std::vector<ListRow> fetch_list_rows(const Store& store, std::span<const std::int64_t> ids);
// Whole records by id, in the order of `ids`; ids no longer stored are left out.
std::vector<Article> fetch_articles_by_id(const Store& store, std::span<const std::int64_t> ids);
std::optional<Article> fetch_article(const Store& store, std::int64_t article_id);
// Deletes every article and forgets the deleted addresses; returns the number of articles.
std::int64_t clear_articles(const Store& store);
// The addresses of deleted articles, which a run never adds again.
std::int64_t count_deleted_urls(const Store& store);
std::vector<std::string> fetch_distinct_sources(const Store& store);
void update_article_status(const Store& store, std::int64_t article_id, std::string_view status);
// The same status for many articles in one transaction: all of them change or none. Ids no
// longer stored are passed over.
void update_articles_status(const Store& store, std::span<const std::int64_t> article_ids,
                            std::string_view status);
// False when no article has this id (it was deleted or cleared).
bool update_article_memo(const Store& store, std::int64_t article_id, std::string_view memo);

// The outcome of a memo save that must not overwrite a teammate's memo.
struct MemoSave {
  enum class Outcome { saved, conflict, gone } outcome = Outcome::saved;
  std::string stored;  // on conflict: the memo the store now holds
  std::optional<std::string> stored_by, stored_at;
};
// Writes `memo` only if the stored memo is still `read` (the text the writer started from; NULL
// reads as empty); otherwise nothing is written. A stored memo already equal to `memo` is no
// conflict: it counts as saved and is left as it is. `gone` when no article has this id.
MemoSave save_article_memo(const Store& store, std::int64_t article_id, std::string_view read,
                           std::string_view memo);

// One update run at a time for the team: a lease on the team store that expires unless renewed,
// so that a run killed on one computer does not block the others for long. The local store has
// one computer's runs alone: always granted, nothing stored.
struct RunLease {
  bool granted = false;
  std::string holder;      // who holds it (when refused: the other member)
  std::string started_at;  // local ISO time of the holder's start, e.g. "2026-12-17T14:02:00"
};
inline constexpr std::chrono::seconds RUN_LEASE_TTL{60};
// Granted when the lease is free, expired, or already this program's; expiry is judged by the
// server's clock.
RunLease take_run_lease(const Store& store, std::chrono::seconds ttl);
// Extends this program's lease by `ttl` from now; false when it is no longer ours.
bool renew_run_lease(const Store& store, std::chrono::seconds ttl);
// Gives the lease up when it is still ours.
void release_run_lease(const Store& store);

// Deletes the article and remembers its address, so no later run adds it again.
bool delete_article(const Store& store, std::int64_t article_id);

// What a status change replaced in one article, so that it can be put back.
struct StatusBefore {
  std::int64_t id = 0;
  std::optional<std::string> status;
  std::optional<std::string> updated_at;
  // Who set the replaced status and when; the team store alone records them.
  std::optional<std::string> status_by;
  std::optional<std::string> status_at;
};
// update_articles_status, returning what each changed article held before, in one transaction.
std::vector<StatusBefore> change_articles_status(const Store& store,
                                                 std::span<const std::int64_t> article_ids,
                                                 std::string_view status);
// Puts the statuses and their time stamps back as they were; ids no longer stored are passed
// over.
void restore_articles_status(const Store& store, std::span<const StatusBefore> before);
// Deletes the articles in one transaction, remembering their addresses as delete_article does,
// and returns the whole records of those deleted (ids no longer stored are passed over).
std::vector<Article> delete_articles(const Store& store, std::span<const std::int64_t> article_ids);
// Puts deleted articles back with their ids and every field, their search text indexed and
// their addresses no longer remembered as deleted, all or none. Throws DatabaseError when an id
// is taken again.
void restore_articles(const Store& store, std::span<const Article> articles);
// Rebuilds the file so the room of deleted rows goes back to the disk. The ids keep rising: the
// highest one handed out is kept. Throws DatabaseError while another connection writes.
void compact_store(const Store& store);
std::vector<Keyword> fetch_keywords(const Store& store);
void save_keywords(const Store& store, const std::vector<Keyword>& keywords);
// Counts the keyword writes to the store (saves and the first start's seeding), by any program
// that has it open, each counted in the transaction that writes the keywords. A reader that
// keeps a copy of the keywords compares it to know when to read them again.
std::uint64_t keywords_generation(const Store& store, const BusyWait& wait = {});
UpsertResult upsert_articles(const Store& store, const std::vector<NewArticle>& batch,
                             const BusyWait& wait = {});

}  // namespace norta::db
