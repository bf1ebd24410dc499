// Verbs for the HTML list pages: what the extractor finds on a page, what one adapter of the
// source table returns, and how dates are read. A maintainer checks with them a ministry page that
// changed its layout.
#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "net/http_client.h"
#include "probe_verbs.h"
#include "services/adapter_table.h"
#include "services/fetcher.h"
#include "services/sources/adapters.h"
#include "services/sources/html_source.h"
#include "services/sources/sites.h"
#include "text/utf8.h"

namespace norta::probe {

namespace {

std::string dump(const nlohmann::ordered_json& j) {
  // Bytes that are not UTF-8 are shown as U+FFFD rather than ending the output.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The error line also closes a successful run of html, with an empty error (see run_html's last
// line).
void print_error(std::ostream& out, const std::string& error) {
  nlohmann::ordered_json j;
  j["error"] = error;
  out << dump(j) << '\n';
}

// Empty pieces are dropped, so "li,,dd," gives {"li", "dd"} and ",," gives nothing, which
// parse_html_args rejects.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The html verb's options; --include and --exclude may be given more than once.
struct HtmlArgs {
  std::string input;
  std::optional<std::string> base;
  // The extractor's default tags apply unless --tags replaces them as a whole.
  std::vector<std::string> tags = sources::default_item_tags();
  // Each --include or --exclude adds one pattern, and both lists are passed to extract_candidates.
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
  int max_items = sources::DEFAULT_HTML_MAX_ITEMS;
  // Used only for a file, as decode_body's hint. A URL is decoded by fetch_html.
  std::string content_type;
};

// parse_args keeps one value per option name in a map, so a repeated --include would overwrite the
// last one. This loop collects every repeat instead.
HtmlArgs parse_html_args(const std::vector<std::string>& args) {
  HtmlArgs a;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // Anything two characters long or shorter, or not starting with "--", is positional. So "--"
    // and "-x" count as inputs.
    if (name.size() <= 2 || name.compare(0, 2, "--") != 0) {
      positional.push_back(name);
      continue;
    }
    // The value is the next argument, whatever it looks like. For example, "--base --max" takes
    // "--max" as the base.
    if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
    const std::string& value = args[++i];
    if (name == "--base") {
      a.base = value;
    } else if (name == "--tags") {
      a.tags = split_commas(value);
      if (a.tags.empty()) throw UsageError("--tags names no tag");
    } else if (name == "--include") {
      a.includes.push_back(value);
    } else if (name == "--exclude") {
      a.excludes.push_back(value);
    } else if (name == "--max") {
      a.max_items = positive_int(value, "--max");
    } else if (name == "--content-type") {
      a.content_type = value;
    } else {
      throw UsageError("unknown option " + name);
    }
  }
  if (positional.size() != 1) throw UsageError("html takes one FILE or URL");
  // --base is required because extract_candidates receives *a.base with no default.
  if (!a.base) throw UsageError("html needs --base ORIGIN");
  a.input = positional[0];
  return a;
}

int run_html(const std::vector<std::string>& args, std::ostream& out) {
  const HtmlArgs a = parse_html_args(args);
  std::string page;
  if (is_url(a.input)) {
    net::CurlHttpClient http;
    sources::HtmlPage fetched = sources::fetch_html(http, a.input);
    // A fetch error ends the verb with one error line and no candidate lines.
    if (!fetched.error.empty()) {
      print_error(out, fetched.error);
      return EXIT_FAILED;
    }
    page = std::move(fetched.text);
  } else {
    try {
      page = sources::decode_body(read_file_bytes(a.input), a.content_type);
    } catch (const std::exception& e) {
      print_error(out, e.what());
      return EXIT_FAILED;
    }
  }
  for (const auto& c :
       sources::extract_candidates(page, *a.base, a.tags, a.includes, a.excludes, a.max_items)) {
    nlohmann::ordered_json j;
    j["title"] = c.title;
    j["url"] = c.url;
    j["published_date"] = c.published_date;
    j["raw_text"] = c.raw_text;
    out << dump(j) << '\n';
  }
  // A trailing {"error": ""} line marks success, matching the last line print_result writes.
  print_error(out, "");
  return EXIT_OK;
}

int run_source(const std::vector<std::string>& args, std::ostream& out) {
  const ParsedArgs a = parse_args(args, {"--sites", "--max", "--data-dir"});
  if (a.positional.size() != 1) throw UsageError("source takes one source ID");
  const std::string& id = a.positional[0];
  // A linear search of the source table by exact ID.
  const auto entry = std::find_if(services::SOURCES.begin(), services::SOURCES.end(),
                                  [&id](const services::SourceEntry& e) { return e.id == id; });
  if (entry == services::SOURCES.end()) throw UsageError("unknown source ID " + id);
  const int max_items =
      a.option("--max") ? positive_int(*a.option("--max"), "--max") : sources::DEFAULT_MAX_ITEMS;
  sources::Sites sites;
  try {
    sites = a.option("--sites") ? sources::load_sites_file(*a.option("--sites"))
                                : sources::default_sites();
  } catch (const std::exception& e) {
    print_error(out, e.what());
    return EXIT_FAILED;
  }

  // Each item is matched and rated as a run would: with the keywords of the store in
  // --data-dir, or else with the seed keywords a first start switches on.
  std::vector<db::Keyword> keywords;
  try {
    if (const auto dir = a.option("--data-dir")) {
      const db::Store store{text::utf8_to_path(*dir), std::nullopt};
      db::initialize_db(store);
      keywords = db::fetch_keywords(store);
    } else {
      keywords = seed_keywords_for_probe();
    }
  } catch (const std::exception& e) {
    print_error(out, std::string("the keywords cannot be read: ") + e.what());
    return EXIT_FAILED;
  }

  // The same adapter, with the same arguments, that an update run calls for this entry.
  net::CurlHttpClient http;
  // A copy, so the --max override does not change the shared table entry.
  services::SourceEntry run_entry = *entry;
  run_entry.max_items = max_items;
  const services::AdapterTable adapters = services::default_adapters();
  // at() throws std::out_of_range for a kind with no adapter. main then prints that as an error
  // line.
  services::AdapterOutput r = adapters.at(run_entry.kind)(run_entry, max_items, http, sites);
  if (run_entry.reader != services::Reader::meti) {
    return print_result(out, sources::FetchResult{std::move(r.items), r.error}, &keywords);
  }
  // METI also tells which way it used: the items, then the type, then the error line.
  std::ostringstream items;
  // The result is printed into a buffer first, so its closing error line can be moved after the
  // source_type line.
  const int status =
      print_result(items, sources::FetchResult{std::move(r.items), r.error}, &keywords);
  std::string text = items.str();
  text.pop_back();
  const std::size_t last_line = text.rfind('\n');
  // For example, "A\nB\n{error}\n" becomes "A\nB\n{error}" after pop_back, and this keeps
  // "A\nB\n". With no items there is no newline left, so nothing is written.
  out << (last_line == std::string::npos ? std::string() : text.substr(0, last_line + 1));
  nlohmann::ordered_json type;
  type["source_type"] = r.source_type;
  out << dump(type) << '\n';
  // The exit status is still the one print_result returned for r.error.
  print_error(out, r.error);
  return status;
}

int run_date(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) throw UsageError("date takes one or more texts");
  for (const std::string& text : args) {
    nlohmann::ordered_json j;
    j["text"] = text;
    // Each text gets its own line with normalize_date's result, in argument order.
    j["date"] = sources::normalize_date(text);
    out << dump(j) << '\n';
  }
  return EXIT_OK;
}

}  // namespace

void register_html_verbs(VerbTable& table) {
  table.add(
      {"html",
       "FILE|URL --base ORIGIN [--tags li,dd,div] [--include P]... [--exclude P]... [--max N] "
       "[--content-type TEXT]",
       "dated, linked entries the list extractor finds on a page", &run_html});
  table.add({"source", "ID [--sites FILE] [--max N] [--data-dir DIR]",
             "items of one source of the source table, fetched as the program fetches them, "
             "each with the keywords it hits and its rating (the keywords of the store in DIR, "
             "else the seed keywords as a first start switches them on)",
             &run_source});
  table.add({"date", "TEXT...", "the date the list extractor reads in each text", &run_date});
}

}  // namespace norta::probe
