// How each source has been doing, read from a data folder's run history.
#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "probe_verbs.h"
#include "services/source_health.h"
#include "text/japan_time.h"
#include "text/utf8.h"

namespace norta::probe {

namespace {

// With indent -1 each object is a single line. The replace handler turns bytes that are not UTF-8
// into U+FFFD instead of throwing.
std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// An empty string is written as JSON null, not as "".
nlohmann::ordered_json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

nlohmann::ordered_json int_or_null(const std::optional<int>& n) {
  return n ? nlohmann::ordered_json(*n) : nlohmann::ordered_json(nullptr);
}

int run_health(const std::vector<std::string>& args, std::ostream& out) {
  const ParsedArgs a = parse_args(args, {"--data-dir", "--today"});
  if (!a.positional.empty()) throw UsageError("health takes options only");
  const auto data_dir = a.option("--data-dir");
  // The option must be present and non-empty. For example, `--data-dir ""` is a usage error.
  if (!data_dir || data_dir->empty()) throw UsageError("health needs --data-dir DIR");
  const db::Store store{text::utf8_to_path(*data_dir), std::nullopt};
  // The database file is checked before initialize_db runs. A folder without a store gives a "no
  // store in DIR" line and EXIT_FAILED instead of being opened.
  if (!std::filesystem::exists(store.base_dir / db::DB_PATH)) {
    nlohmann::ordered_json j;
    j["error"] = "no store in " + *data_dir;
    out << dump(j) << '\n';
    return EXIT_FAILED;
  }
  // The default takes the first ten characters of the Japan-time ISO text, which is its YYYY-MM-DD
  // part. A given --today is passed on unchecked.
  const std::string today =
      a.option("--today").value_or(text::japan_iso(std::chrono::system_clock::now()).substr(0, 10));
  std::vector<services::SourceHealth> health;
  try {
    db::initialize_db(store);  // an older store gains the history table first
    health = services::assess_sources(store, today);
  } catch (const std::exception& e) {
    nlohmann::ordered_json j;
    j["error"] = std::string("the store cannot be read: ") + e.what();
    out << dump(j) << '\n';
    return EXIT_FAILED;
  }
  // One JSON line per source, in the order assess_sources returns them.
  for (const services::SourceHealth& h : health) {
    nlohmann::ordered_json j;
    j["source_id"] = h.source_id;
    j["source_name"] = h.source_name;
    j["state"] = services::health_state_name(h.state);
    j["last_success"] = text_or_null(h.last_success);
    j["consecutive_failures"] = h.consecutive_failures;
    j["newest_item_date"] = text_or_null(h.newest_item_date);
    j["entries_last_run"] = int_or_null(h.entries_last_run);
    j["usual_entries"] = int_or_null(h.usual_entries);
    const auto warning = h.warning();
    // A source with no warning gets "warning": null.
    j["warning"] = warning ? nlohmann::ordered_json(*warning) : nlohmann::ordered_json(nullptr);
    out << dump(j) << '\n';
  }
  return EXIT_OK;
}

}  // namespace

void register_health_verbs(VerbTable& table) {
  table.add({"health", "--data-dir DIR [--today YYYY-MM-DD]",
             "each source's state from its run history (ok, failing, layout_changed, stale, "
             "disabled), one JSON line each",
             &run_health});
}

}  // namespace norta::probe
