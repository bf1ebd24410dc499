/*
 * Holds the shared helpers of the probe tool's verbs. These cover looking up verbs by name,
 * splitting the command line into options and positional words, and checking numbers and
 * addresses. They also read input files, load the seed keywords, and write fetch results as JSON
 * lines. Usage errors are thrown as UsageError, and file errors are thrown as runtime_error.
 */
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "probe_verbs.h"
#include "resources/program_dir.h"
#include "text/utf8.h"

namespace norta::probe {

void VerbTable::add(Verb verb) {
  // The name is copied before the verb is moved into the table. A second verb with the same name
  // replaces the first.
  const std::string name = verb.name;
  verbs_.insert_or_assign(name, std::move(verb));
}

// Returns nullptr for a name that was never added.
const Verb* VerbTable::find(const std::string& name) const {
  const auto it = verbs_.find(name);
  return it == verbs_.end() ? nullptr : &it->second;
}

std::optional<std::string> ParsedArgs::option(const std::string& name) const {
  const auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

// Only words longer than two characters that start with "--" are options, so a bare "--" stays
// positional. Each option takes the next word as its value, even when that word itself starts with
// "--". A repeated option keeps its last value. For example, {"a", "--n", "5"} gives positional
// {"a"} and option "--n" = "5".
ParsedArgs parse_args(const std::vector<std::string>& args, const std::vector<std::string>& known) {
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      bool ok = false;
      for (const auto& k : known) ok = ok || k == a;
      if (!ok) throw UsageError("unknown option " + a);
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      parsed.options[a] = args[++i];
    } else {
      parsed.positional.push_back(a);
    }
  }
  return parsed;
}

int positive_int(const std::string& text, const std::string& option) {
  std::size_t used = 0;
  long value = 0;
  try {
    // stol skips leading spaces and counts them in used, so "  5" is accepted as 5. stol throws on
    // non-numeric or out-of-range text, and the catch sets used to 0, which leads to the usage
    // error.
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // "12x" stops at used 2 of 3, so it is rejected. "0", "-3" and "1000001" are rejected by the
  // range check.
  if (used != text.size() || value <= 0 || value > 1'000'000) {
    throw UsageError(option + " takes a positive whole number");
  }
  return static_cast<int>(value);
}

bool is_url(const std::string& input) {
  // Only the scheme prefix is checked, in any letter case; nothing else about the address is
  // parsed.
  return text::starts_with_ci_ascii(input, "http://") ||
         text::starts_with_ci_ascii(input, "https://");
}

std::string read_file_bytes(const std::string& path) {
  // Reading in binary mode keeps the file's bytes exactly, with no newline translation.
  std::ifstream in(text::utf8_to_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

std::vector<db::Keyword> seed_keywords_for_probe() {
  const std::filesystem::path dir = resources::program_dir();
  // The store itself is never opened: only the seed file's place is taken from it.
  const db::Store store{dir, dir.empty() ? std::nullopt : db::resolve_keywords_json(dir)};
  return db::seed_keywords(store);
}

std::shared_ptr<db::TeamStore> open_team_store(const std::string& address) {
  return std::make_shared<db::TeamStore>(address);
}

void add_appraisal(nlohmann::ordered_json& j, const services::Appraisal& appraisal) {
  j["hits"] = appraisal.hits;
  // Without a rating, both importance keys are still written, as JSON null, so every line carries
  // the same keys.
  if (appraisal.rating) {
    j["importance"] = appraisal.rating->importance;
    j["importance_reason"] = appraisal.rating->reason;
  } else {
    j["importance"] = nullptr;
    j["importance_reason"] = nullptr;
  }
}

// Writes one JSON line per item and then a final line holding only the error text. The exit code
// is EXIT_OK only when that text is empty. Items fetched before an error are still printed.
int print_result(std::ostream& out, const sources::FetchResult& result,
                 const std::vector<db::Keyword>* keywords) {
  // Bytes that are not UTF-8 are shown as U+FFFD rather than ending the output.
  const auto dump = [](const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  for (const auto& item : result.items) {
    nlohmann::ordered_json j;
    j["title"] = item.title;
    j["summary"] = item.summary;
    j["source"] = item.source;
    j["published_date"] = item.published_date;
    j["url"] = item.url;
    j["category"] = item.category;
    j["source_type"] = item.source_type;
    j["raw_keywords"] = item.raw_keywords;
    j["external_id"] = item.external_id ? nlohmann::ordered_json(*item.external_id) : nullptr;
    j["own_text"] = item.own_text;
    j["own_category"] = item.own_category;
    j["deadline"] = item.deadline ? nlohmann::ordered_json(*item.deadline) : nullptr;
    // Keyword hits and importance are added only when the caller passes keywords.
    if (keywords != nullptr) add_appraisal(j, services::appraise(*keywords, item));
    out << dump(j) << '\n';
  }
  nlohmann::ordered_json last;
  last["error"] = result.error;
  out << dump(last) << '\n';
  return result.error.empty() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace norta::probe
