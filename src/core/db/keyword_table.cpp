/*
 * Keeps the keyword list and its generation counter. Each call goes to the team store when the
 * Store has one, and otherwise to the local database file. save_keywords replaces the whole table
 * and bumps the generation in one transaction, and keywords_generation reads that counter back.
 */
#include "db/database.h"

#include "db/store_parts.h"
#include "db/team_store.h"

namespace norta::db {

std::vector<Keyword> fetch_keywords(const Store& store) {
  if (store.team) return team::fetch_keywords(*store.team);
  Connection conn(get_db_path(store));
  auto s = conn.prepare("SELECT id, text, category, enabled FROM keywords ORDER BY category, text");
  std::vector<Keyword> out;
  while (s.step()) {
    out.push_back(Keyword{s.get_int("id"), s.get_text("text"), s.get_text("category"),
                          static_cast<int>(s.get_int("enabled"))});
  }
  return out;
}

void save_keywords(const Store& store, const std::vector<Keyword>& keywords) {
  if (store.team) {
    team::save_keywords(*store.team, keywords);
    return;
  }
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  conn.exec("DELETE FROM keywords");
  auto s = conn.prepare("INSERT INTO keywords (text, category, enabled) VALUES (?, ?, ?)");
  for (const auto& k : keywords) {
    s.reset();
    // Any nonzero enabled is stored as 1, so the column only ever holds 0 or 1.
    s.bind(1, k.text).bind(2, k.category).bind(3, std::int64_t{k.enabled != 0 ? 1 : 0});
    s.run();
  }
  bump_keyword_generation(conn);
  tx.commit();
}

std::uint64_t keywords_generation(const Store& store, const BusyWait& wait) {
  if (store.team) return team::keywords_generation(*store.team);
  Connection conn(get_db_path(store));
  if (wait.deadline) conn.set_busy_deadline(*wait.deadline, wait.cancel);
  auto s = conn.prepare("SELECT generation FROM keyword_generation WHERE id = 1");
  // A store with no generation row reports 0.
  if (!s.step()) return 0;
  return static_cast<std::uint64_t>(s.get_int("generation"));
}

}  // namespace norta::db
