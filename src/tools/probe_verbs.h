#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/records.h"
#include "db/team_store.h"
#include "services/fetcher.h"
#include "services/sources/base.h"

// The verbs of norta-probe. Each group of verbs lives in its own file with one registration
// function, which probe_main.cpp calls; a new group needs one line there and nothing else.
namespace norta::probe {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // the adapter reported an error
inline constexpr int EXIT_USAGE = 2;

// Thrown by a verb for a malformed command line; the program prints the verb's usage.
class UsageError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Verb {
  std::string name;
  std::string usage;  // the arguments after the verb, e.g. "FILE|URL [--max N]"
  std::string help;   // one line
  // Gets the arguments after the verb; returns the exit status.
  std::function<int(const std::vector<std::string>& args, std::ostream& out)> run;
};

class VerbTable final {
 public:
  void add(Verb verb);
  const Verb* find(const std::string& name) const;
  const std::map<std::string, Verb>& all() const { return verbs_; }

 private:
  std::map<std::string, Verb> verbs_;
};

// Registration functions, one per group.
void register_feed_verbs(VerbTable& table);
void register_health_verbs(VerbTable& table);
void register_html_verbs(VerbTable& table);
void register_run_verbs(VerbTable& table);
void register_store_verbs(VerbTable& table);

// ---- helpers shared by the verbs (probe_common.cpp) ----

// Splits "--name value" options from positional arguments; every option takes a value.
// Throws UsageError for an option not in `known` or one without its value.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::optional<std::string> option(const std::string& name) const;
};
ParsedArgs parse_args(const std::vector<std::string>& args, const std::vector<std::string>& known);

// A positive whole number, or UsageError naming the option.
int positive_int(const std::string& text, const std::string& option);

// Whether the input names an http(s) address rather than a file.
bool is_url(const std::string& input);

// The whole file, or std::runtime_error with the reason.
std::string read_file_bytes(const std::string& path);

// The keywords an item is matched with outside a run: the seed keywords switched on as a first
// start switches them on (the seed file beside the probe, else the built-in copy). Throws
// std::runtime_error for a seed file that cannot be read.
std::vector<db::Keyword> seed_keywords_for_probe();

// The team store at this address (db::TeamStore's rules); throws db::TeamAddressError.
std::shared_ptr<db::TeamStore> open_team_store(const std::string& address);

// The appraisal's fields added to an item's JSON object: "hits", then "importance" and
// "importance_reason" (both null for an item the run would drop).
void add_appraisal(nlohmann::ordered_json& j, const services::Appraisal& appraisal);

// One JSON object per item with the SourceItem field names (external_id null when absent), each
// with its appraisal when keywords are given, then {"error": "..."}; returns EXIT_OK or
// EXIT_FAILED by the error.
int print_result(std::ostream& out, const sources::FetchResult& result,
                 const std::vector<db::Keyword>* keywords = nullptr);

}  // namespace norta::probe
