// The run lease: one row naming the program whose update run is under way, until it expires.
// Expiry is judged by the server's clock alone, so computers whose clocks differ agree on it.
#include "db/store_parts.h"
#include "db/team_store.h"

namespace norta::db::team {

namespace {

std::string interval_of(std::chrono::seconds ttl, pg::Params& p) {
  // Built by appending: GCC's -O3 warns falsely about a literal added to a temporary string.
  std::string sql = "(";
  sql += p.add(std::int64_t{ttl.count()});
  sql += "::bigint * interval '1 second')";
  return sql;
}

}  // namespace

RunLease take_run_lease(TeamStore& team, std::chrono::seconds ttl) {
  return team.with([&](pg::Connection& conn) {
    // Given up between the two statements below: free again, so taken at the next try.
    for (int attempt = 0;; ++attempt) {
      pg::Params p;
      const std::string expires = "now() + " + interval_of(ttl, p);
      // One statement: the conflicting row is locked while its expiry and holder are judged, so
      // of two programs taking an expired lease at once, one gets it. Taking it again keeps the
      // start of the run that holds it.
      const std::string sql =
          "INSERT INTO run_lease AS l (id, holder, token, started_at, expires_at) VALUES (1, " +
          p.add(team.member()) + ", " + p.add(team.lease_token()) + ", " +
          p.add(now_iso().substr(0, 19)) + ", " + expires +
          ") ON CONFLICT (id) DO UPDATE SET holder = EXCLUDED.holder, token = EXCLUDED.token, "
          "started_at = CASE WHEN l.token = EXCLUDED.token THEN l.started_at "
          "ELSE EXCLUDED.started_at END, expires_at = EXCLUDED.expires_at "
          "WHERE l.expires_at <= now() OR l.token = EXCLUDED.token "
          "RETURNING holder, started_at";
      const pg::Result taken = conn.exec(sql, p);
      if (taken.rows() > 0) return RunLease{true, taken.text(0, 0), taken.text(0, 1)};
      const pg::Result held = conn.exec("SELECT holder, started_at FROM run_lease WHERE id = 1");
      if (held.rows() > 0) return RunLease{false, held.text(0, 0), held.text(0, 1)};
      if (attempt > 0) return RunLease{};
    }
  });
}

bool renew_run_lease(TeamStore& team, std::chrono::seconds ttl) {
  return team.with([&](pg::Connection& conn) {
    pg::Params p;
    const std::string expires = "now() + " + interval_of(ttl, p);
    return conn.exec("UPDATE run_lease SET expires_at = " + expires +
                         " WHERE id = 1 AND token = " + p.add(team.lease_token()),
                     p)
               .affected() > 0;
  });
}

void release_run_lease(TeamStore& team) {
  team.with([&](pg::Connection& conn) {
    pg::Params p;
    conn.exec("DELETE FROM run_lease WHERE id = 1 AND token = " + p.add(team.lease_token()), p);
  });
}

}  // namespace norta::db::team
