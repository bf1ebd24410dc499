/*
 * Reads and writes the store's small shared tables: app_state key/value pairs, the keyword list
 * with its generation counter, run history per source, and HTTP validators per URL. Writes that
 * touch more than one row each run in one transaction. A keyword save replaces the whole list and
 * increments keyword_generation, so a reader can compare the number it has with the stored one to
 * learn that the list changed.
 */
#include <string>

#include "db/team_store.h"

namespace norta::db::team {

std::string get_app_state(TeamStore& team, std::string_view key) {
  return team.with([&](pg::Connection& conn) {
    pg::Params p;
    const pg::Result r = conn.exec("SELECT value FROM app_state WHERE key = " + p.add(key), p);
    // A missing key reads as an empty string.
    return r.rows() == 0 ? std::string() : r.text(0, 0);
  });
}

// All pairs are upserted in one transaction, with lock waits bounded by wait; an existing key is
// overwritten.
void set_app_states(TeamStore& team, std::span<const std::pair<std::string, std::string>> values,
                    const BusyWait& wait) {
  team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    apply_store_wait(conn, wait);
    for (const auto& [key, value] : values) {
      pg::Params p;
      conn.exec("INSERT INTO app_state (key, value) VALUES (" + p.add(key) + ", " + p.add(value) +
                    ") ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
                p);
    }
    tx.commit();
  });
}

std::vector<Keyword> fetch_keywords(TeamStore& team) {
  return team.with([](pg::Connection& conn) {
    const pg::Result r =
        conn.exec("SELECT id, text, category, enabled FROM keywords ORDER BY category, text, id");
    std::vector<Keyword> out;
    for (int i = 0; i < r.rows(); ++i) {
      out.push_back(
          Keyword{r.integer(i, 0), r.text(i, 1), r.text(i, 2), static_cast<int>(r.integer(i, 3))});
    }
    return out;
  });
}

void save_keywords(TeamStore& team, const std::vector<Keyword>& keywords) {
  team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    // Saves of the list are taken one after another, each replacing the whole list.
    conn.exec("LOCK TABLE keywords IN EXCLUSIVE MODE");
    // Deleting and reinserting gives every keyword a new id on each save; enabled is stored as
    // exactly 0 or 1.
    conn.exec("DELETE FROM keywords");
    for (const Keyword& k : keywords) {
      pg::Params p;
      conn.exec("INSERT INTO keywords (text, category, enabled) VALUES (" + p.add(k.text) + ", " +
                    p.add(k.category) + ", " + p.add(std::int64_t{k.enabled != 0 ? 1 : 0}) +
                    "::integer)",
                p);
    }
    conn.exec(
        "INSERT INTO keyword_generation (id, generation) VALUES (1, 1) "
        "ON CONFLICT (id) DO UPDATE SET generation = keyword_generation.generation + 1");
    tx.commit();
  });
}

std::uint64_t keywords_generation(TeamStore& team) {
  return team.with([](pg::Connection& conn) {
    const pg::Result r = conn.exec("SELECT generation FROM keyword_generation WHERE id = 1");
    // With no generation row this reads 0; seeding and saving both start at 1, so 0 means the list
    // was never written.
    return r.rows() == 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(r.integer(0, 0));
  });
}

void insert_source_run(TeamStore& team, const SourceRun& run) {
  team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    pg::Params p;
    // Values are added in the INSERT's column order; count fields are widened to int64 and cast to
    // bigint.
    std::string values = p.add(run.source_id) + ", " + p.add(run.started_at);
    values += ", " + p.add(run.duration_ms) + "::bigint, " + p.add(run.outcome);
    values += ", " + p.add(run.http_status) + "::bigint, " + p.add(run.network_kind) + ", " +
              p.add(run.error);
    for (const std::int64_t n :
         {std::int64_t{run.entries_found}, std::int64_t{run.matched}, std::int64_t{run.added},
          std::int64_t{run.store_failed}, run.body_bytes}) {
      values += ", " + p.add(n) + "::bigint";
    }
    values += ", " + p.add(run.answered_by) + ", " + p.add(std::int64_t{run.answer_index}) +
              "::bigint, " + p.add(std::int64_t{run.max_items}) + "::bigint";
    values += ", " + p.add(run.newest_item_date) + ", " + p.add(run.oldest_item_date);
    // std::to_string writes six decimal places; the text is cast to double precision, and an
    // absent value becomes NULL.
    values +=
        ", " +
        p.add(run.median_gap_days ? std::optional<std::string>(std::to_string(*run.median_gap_days))
                                  : std::nullopt) +
        "::double precision";
    conn.exec(
        "INSERT INTO source_runs (source_id, started_at, duration_ms, outcome, http_status, "
        "network_kind, error, entries_found, matched, added, store_failed, body_bytes, "
        "answered_by, answer_index, max_items, newest_item_date, oldest_item_date, "
        "median_gap_days) VALUES (" +
            values + ")",
        p);
    pg::Params t;
    const std::string source = t.add(run.source_id);
    // Keeps the newest SOURCE_RUNS_KEPT runs of this source. If it were 3, with ids 1 to 5 the
    // OFFSET picks id 2, so ids 1 and 2 are deleted. With fewer rows the subquery is NULL and
    // nothing is deleted.
    conn.exec("DELETE FROM source_runs WHERE source_id = " + source +
                  " AND id <= (SELECT id FROM source_runs WHERE source_id = " + source +
                  " ORDER BY id DESC LIMIT 1 OFFSET " + t.add(std::int64_t{SOURCE_RUNS_KEPT}) +
                  "::bigint)",
              t);
    tx.commit();
  });
}

std::vector<SourceRun> fetch_source_runs(TeamStore& team, const std::string& source_id, int limit) {
  return team.with([&](pg::Connection& conn) {
    pg::Params p;
    const pg::Result r = conn.exec(
        "SELECT id, source_id, started_at, duration_ms, outcome, http_status, network_kind, "
        "error, entries_found, matched, added, store_failed, body_bytes, answered_by, "
        "answer_index, max_items, newest_item_date, oldest_item_date, median_gap_days "
        "FROM source_runs WHERE source_id = " +
            p.add(source_id) + " ORDER BY id DESC LIMIT " + p.add(std::int64_t{limit}) + "::bigint",
        p);
    std::vector<SourceRun> out;
    for (int i = 0; i < r.rows(); ++i) {
      SourceRun s;
      s.id = r.integer(i, 0);
      s.source_id = r.text(i, 1);
      s.started_at = r.text(i, 2);
      s.duration_ms = r.integer(i, 3);
      s.outcome = r.text(i, 4);
      s.http_status = r.optional_integer(i, 5);
      s.network_kind = r.text(i, 6);
      s.error = r.text(i, 7);
      s.entries_found = static_cast<int>(r.integer(i, 8));
      s.matched = static_cast<int>(r.integer(i, 9));
      s.added = static_cast<int>(r.integer(i, 10));
      s.store_failed = static_cast<int>(r.integer(i, 11));
      s.body_bytes = r.integer(i, 12);
      s.answered_by = r.text(i, 13);
      s.answer_index = static_cast<int>(r.integer(i, 14));
      s.max_items = static_cast<int>(r.integer(i, 15));
      s.newest_item_date = r.text(i, 16);
      s.oldest_item_date = r.text(i, 17);
      // The value is read as text and parsed with stod; NULL leaves the optional empty.
      if (!r.is_null(i, 18)) s.median_gap_days = std::stod(r.text(i, 18));
      out.push_back(std::move(s));
    }
    return out;
  });
}

// Only rows saved under this basis are returned, keyed by URL.
ValidatorMap load_validators(TeamStore& team, const std::string& basis) {
  return team.with([&](pg::Connection& conn) {
    pg::Params p;
    const pg::Result r = conn.exec(
        "SELECT url, etag, last_modified FROM http_validators WHERE basis = " + p.add(basis), p);
    ValidatorMap out;
    for (int i = 0; i < r.rows(); ++i)
      out[r.text(i, 0)] = PageValidators{r.text(i, 1), r.text(i, 2)};
    return out;
  });
}

void save_validators(TeamStore& team, const std::string& source_id, const std::string& url,
                     const PageValidators& validators, const std::string& basis) {
  team.with([&](pg::Connection& conn) {
    pg::Transaction tx(conn);
    pg::Params d;
    // Deleting by source or URL first leaves at most one row per source and per URL. A source that
    // moves to a new URL drops its old entry, and a URL taken by another source loses the earlier
    // row.
    conn.exec("DELETE FROM http_validators WHERE source_id = " + d.add(source_id) +
                  " OR url = " + d.add(url),
              d);
    pg::Params p;
    conn.exec("INSERT INTO http_validators (url, source_id, etag, last_modified, basis) VALUES (" +
                  p.add(url) + ", " + p.add(source_id) + ", " + p.add(validators.etag) + ", " +
                  p.add(validators.last_modified) + ", " + p.add(basis) + ")",
              p);
    tx.commit();
  });
}

void drop_validators(TeamStore& team, const std::string& source_id) {
  team.with([&](pg::Connection& conn) {
    pg::Params p;
    // Removes every validator row of the source, whatever its basis.
    conn.exec("DELETE FROM http_validators WHERE source_id = " + p.add(source_id), p);
  });
}

}  // namespace norta::db::team
