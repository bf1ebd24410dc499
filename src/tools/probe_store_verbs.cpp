// Verbs over a store: the search the window's search box makes, and the team store's set-up.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/team_move.h"
#include "db/team_store.h"
#include "probe_verbs.h"
#include "text/utf8.h"

namespace norta::probe {

namespace {

std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// nullopt becomes JSON null, and any present value, even an empty one, is kept as text.
nlohmann::ordered_json optional_json(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

int run_search(const std::vector<std::string>& args, std::ostream& out) {
  const ParsedArgs a = parse_args(args, {"--data-dir", "--store"});
  const auto data_dir = a.option("--data-dir");
  const auto team = a.option("--store");
  // Either source suffices. With --store alone the local folder is never looked at.
  if ((!data_dir || data_dir->empty()) && !team) {
    throw UsageError("search needs --data-dir DIR or --store URL");
  }
  if (a.positional.empty()) throw UsageError("search needs the text to search for");
  // Several arguments are several words, as if typed with blanks between them.
  std::string query;
  // "a" and "b" become "a b", the same as typing both words with a blank between them.
  for (const std::string& word : a.positional) query += (query.empty() ? "" : " ") + word;

  // Without --data-dir the base folder is an empty path. That only happens together with --store.
  db::Store store{text::utf8_to_path(data_dir.value_or("")), std::nullopt};
  // With a team store the local file check is skipped, and the search reads the team store set on
  // store.team.
  if (team) {
    try {
      store.team = open_team_store(*team);
    } catch (const std::exception& e) {
      nlohmann::ordered_json j;
      j["error"] = e.what();
      out << dump(j) << '\n';
      return EXIT_FAILED;
    }
  } else if (!std::filesystem::exists(store.base_dir / db::DB_PATH)) {
    nlohmann::ordered_json j;
    j["error"] = "no store in " + *data_dir;
    out << dump(j) << '\n';
    return EXIT_FAILED;
  }
  std::vector<db::Article> rows;
  try {
    // As the program opens the store: an older one gains its search index first.
    db::initialize_db(store);
    db::ArticleFilters filters;
    filters.search = query;
    // The matching IDs are fetched first, then the articles for them, so the rows come out in the
    // order the filter returns.
    const db::ArticleIds found = db::fetch_article_ids(store, filters);
    rows = db::fetch_articles_by_id(store, found.ids);
  } catch (const std::exception& e) {
    nlohmann::ordered_json j;
    j["error"] = std::string("the store cannot be searched: ") + e.what();
    out << dump(j) << '\n';
    return EXIT_FAILED;
  }
  for (const db::Article& r : rows) {
    nlohmann::ordered_json j;
    j["id"] = r.id;
    // An article without importance gets null.
    j["importance"] = r.importance ? nlohmann::ordered_json(*r.importance) : nullptr;
    j["published_date"] = optional_json(r.published_date);
    j["source"] = optional_json(r.source);
    j["title"] = r.title;
    j["summary"] = optional_json(r.summary);
    j["hit_keywords"] = optional_json(r.hit_keywords);
    j["status"] = optional_json(r.status);
    j["user_memo"] = optional_json(r.user_memo);
    j["url"] = optional_json(r.url);
    out << dump(j) << '\n';
  }
  return EXIT_OK;
}

// Creates or migrates the team store's schema: the administrator's command, run as the owner
// of the database.
int run_store_setup(const std::vector<std::string>& args, std::ostream& out) {
  const ParsedArgs a = parse_args(args, {"--store"});
  const auto team = a.option("--store");
  // --store is required, and any positional argument is a usage error.
  if (!team || !a.positional.empty()) throw UsageError("store-setup takes --store URL only");
  nlohmann::ordered_json j;
  try {
    const auto store = open_team_store(*team);
    db::team::setup_schema(*store);
    // Written only when setup_schema returned. A failure leaves just the error key.
    j["schema_version"] = db::TEAM_SCHEMA_VERSION;
    j["error"] = "";
  } catch (const std::exception& e) {
    j["error"] = e.what();
  }
  out << dump(j) << '\n';
  // The empty error string set on success is what selects EXIT_OK.
  return j["error"].get<std::string>().empty() ? EXIT_OK : EXIT_FAILED;
}

// Copies one computer's store onto the team's server, as 「チームのサーバーへ移す」 does.
int run_store_move(const std::vector<std::string>& args, std::ostream& out) {
  const ParsedArgs a = parse_args(args, {"--data-dir", "--store"});
  const auto data_dir = a.option("--data-dir");
  const auto team = a.option("--store");
  if (!data_dir || data_dir->empty() || !team || !a.positional.empty()) {
    throw UsageError("store-move takes --data-dir DIR and --store URL");
  }
  const db::Store local{text::utf8_to_path(*data_dir), std::nullopt};
  nlohmann::ordered_json j;
  // A missing local database file stops the verb before the team store is opened.
  if (!std::filesystem::exists(local.base_dir / db::DB_PATH)) {
    j["error"] = "no store in " + *data_dir;
    out << dump(j) << '\n';
    return EXIT_FAILED;
  }
  try {
    // The local store is initialized first, then the team schema is ensured, then the copy runs.
    // The report's keys are only set once move_to_team returns, so a failure in any step leaves
    // only the error key.
    db::initialize_db(local);
    const auto store = open_team_store(*team);
    db::team::ensure_schema(*store);
    const db::MoveReport report = db::move_to_team(local, *store);
    j["copied"] = report.copied;
    j["skipped"] = report.skipped;
    // Only the number of differing articles is printed, not the articles themselves.
    j["differing"] = report.differing.size();
    j["deleted_addresses"] = report.deleted_addresses;
    j["keywords_added"] = report.keywords_added;
    j["error"] = "";
  } catch (const std::exception& e) {
    j["error"] = e.what();
  }
  out << dump(j) << '\n';
  return j["error"].get<std::string>().empty() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

void register_store_verbs(VerbTable& table) {
  table.add({"store-setup", "--store postgresql://OWNER@HOST:PORT/DB",
             "creates the team store's extension, schema and tables in DB, or brings them up to "
             "this version; run by the owner of the database",
             &run_store_setup});
  table.add({"store-move", "--data-dir DIR --store postgresql://USER@HOST:PORT/DB",
             "copies the articles (with statuses and memos), deleted addresses and keywords of "
             "the store in DIR onto the team store; what the team holds already is left as it is",
             &run_store_move});
  // Registration order does not matter, since VerbTable keys its verbs by name.
  table.add({"search", "--data-dir DIR|--store postgresql://USER@HOST:PORT/DB TEXT...",
             "the stored articles whose title, summary, source, hit keywords or memo hold every "
             "word of TEXT, in the list's order, one JSON line each",
             &run_search});
}

}  // namespace norta::probe
