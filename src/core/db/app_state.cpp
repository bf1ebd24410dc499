/*
 * Reads and writes app_state key/value pairs. When the store has a team, keys that belong to the
 * team go to the team store, and all other keys go to the local database file. Single reads and
 * writes open their own connection. A batch write splits its pairs into team and local groups and
 * sends each group once. The local group is written in one transaction, which waits on a busy
 * database until the given deadline.
 */
#include "db/database.h"

#include <algorithm>
#include <array>

#include "db/store_parts.h"
#include "db/team_store.h"

namespace norta::db {

bool is_team_state_key(std::string_view key) {
  static constexpr std::array<std::string_view, 4> TEAM_KEYS = {
      "last_checked", "last_failed_check", "last_check_partly_failed", "fetch_limit_mode"};
  // A key is a team key if it starts with "source_enabled." or exactly matches one of the four
  // names.
  return key.starts_with("source_enabled.") ||
         std::find(TEAM_KEYS.begin(), TEAM_KEYS.end(), key) != TEAM_KEYS.end();
}

std::string get_app_state(const Store& store, std::string_view key) {
  if (store.team && is_team_state_key(key)) return team::get_app_state(*store.team, key);
  Connection conn(get_db_path(store));
  auto s = conn.prepare("SELECT value FROM app_state WHERE key = ?");
  s.bind(1, key);
  // A missing key reads as an empty string, the same as a stored empty value.
  if (!s.step()) return {};
  return s.get_text("value");
}

void set_app_state(const Store& store, std::string_view key, std::string_view value) {
  if (store.team && is_team_state_key(key)) {
    const std::pair<std::string, std::string> one{std::string(key), std::string(value)};
    team::set_app_states(*store.team, std::span(&one, 1), {});
    return;
  }
  Connection conn(get_db_path(store));
  // INSERT OR REPLACE overwrites any value already stored under the key.
  auto s = conn.prepare("INSERT OR REPLACE INTO app_state (key, value) VALUES (?, ?)");
  s.bind(1, key).bind(2, value);
  s.run();
}

void set_app_states(const Store& store, std::span<const std::pair<std::string, std::string>> values,
                    const BusyWait& wait) {
  if (store.team) {
    std::vector<std::pair<std::string, std::string>> shared;
    std::vector<std::pair<std::string, std::string>> own;
    for (const auto& value : values)
      (is_team_state_key(value.first) ? shared : own).push_back(value);
    if (!shared.empty()) team::set_app_states(*store.team, shared, wait);
    // Pairs that are not team keys are written through store.local().
    if (!own.empty()) set_app_states(store.local(), own, wait);
    return;
  }
  Connection conn(get_db_path(store));
  if (wait.deadline) conn.set_busy_deadline(*wait.deadline, wait.cancel);
  // One transaction covers every pair, so the batch lands in a single commit.
  Transaction tx(conn, true);
  auto s = conn.prepare("INSERT OR REPLACE INTO app_state (key, value) VALUES (?, ?)");
  for (const auto& [key, value] : values) {
    // Resetting lets the one prepared statement be reused for each pair.
    s.reset();
    s.bind(1, key).bind(2, value);
    s.run();
  }
  tx.commit();
}

}  // namespace norta::db
