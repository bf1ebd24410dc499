#pragma once
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/database.h"
#include "db/team_store.h"
#include "support/pg_cluster.h"
#include "support/temp_dir.h"

// The store's shared test table runs each case against both engines: the local file and the
// team server (a fresh database on the test cluster for each case). Cases that need the server
// carry "Team" at the start of their name ("Team/StoreTable...", "TeamStore..."): the test
// list labels them `team` by that name.
namespace norta::testing {

enum class Engine { local, team };

// A set-up store of one engine in a fresh temporary folder.
struct EngineStore {
  TempDir dir;
  db::Store store;

  explicit EngineStore(Engine engine, std::optional<std::filesystem::path> seed = std::nullopt) {
    store = db::Store{dir.path(), std::move(seed)};
    if (engine == Engine::team) {
      PgCluster& cluster = PgCluster::shared();
      store.team = std::make_shared<db::TeamStore>(cluster.address(cluster.fresh_database()));
    }
    db::initialize_db(store);
  }

  // Statements the program never makes (a NULL a run cannot store), on either engine.
  void exec(const std::string& sql) const {
    if (store.team) {
      store.team->with([&](db::pg::Connection& conn) { conn.exec_script(sql); });
    } else {
      db::get_connection(store).exec(sql);
    }
  }

  // The first cell of a query's first row, as a number.
  std::int64_t number(const std::string& sql) const {
    if (store.team) {
      return store.team->with(
          [&](db::pg::Connection& conn) { return conn.exec(sql).integer(0, 0); });
    }
    auto conn = db::get_connection(store);
    auto s = conn.prepare(sql);
    s.step();
    return s.int_at(0);
  }

  std::int64_t id_of(const std::string& url) const {
    for (const db::Article& a : db::fetch_articles(store)) {
      if (a.url == url) return a.id;
    }
    return -1;
  }
};

}  // namespace norta::testing
