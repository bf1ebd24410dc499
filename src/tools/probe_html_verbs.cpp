// Verbs for the HTML list pages: what the extractor finds on a page, what one adapter of the
// source table returns, and how dates are read. A maintainer checks with them a ministry page that
// changed its layout.
#include <functional>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "probe_verbs.h"
#include "services/sources/adapters.h"
#include "services/sources/html_source.h"
#include "services/sources/sites.h"

namespace norta::probe {

namespace {

std::string dump(const nlohmann::ordered_json& j) {
  // Bytes that are not UTF-8 are shown as U+FFFD rather than ending the output.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void print_error(std::ostream& out, const std::string& error) {
  nlohmann::ordered_json j;
  j["error"] = error;
  out << dump(j) << '\n';
}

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
  std::vector<std::string> tags = sources::default_item_tags();
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
  int max_items = sources::DEFAULT_HTML_MAX_ITEMS;
  std::string content_type;
};

HtmlArgs parse_html_args(const std::vector<std::string>& args) {
  HtmlArgs a;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name.size() <= 2 || name.compare(0, 2, "--") != 0) {
      positional.push_back(name);
      continue;
    }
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
  print_error(out, "");
  return EXIT_OK;
}

// The feeds of the source table's "rss" entries. The program's own table lives with the fetch
// run; the probe keeps the three values each adapter call needs.
struct FeedSource {
  const char* name;
  const char* category;
  const char* path;
};
const std::map<std::string, FeedSource>& feed_sources() {
  static const std::map<std::string, FeedSource> feeds{
      {"fsa", {"金融庁", "金融・開示・ガバナンス", "/fsaNewsListAll_rss2.xml"}},
      {"digital", {"デジタル庁", "デジタル・AI・行政手続", "/rss/news.xml"}},
      {"mhlw", {"厚生労働省", "労務・社会保障", "/stf/news.rdf"}},
  };
  return feeds;
}

using ListAdapter = sources::FetchResult (*)(net::HttpClient&, const sources::Sites&, int);
const std::map<std::string, ListAdapter>& list_adapters() {
  static const std::map<std::string, ListAdapter> adapters{
      {"ppc", &sources::fetch_ppc_items},       {"jftc", &sources::fetch_jftc_items},
      {"enecho", &sources::fetch_enecho_items}, {"caa", &sources::fetch_caa_items},
      {"nta", &sources::fetch_nta_items},       {"moj", &sources::fetch_moj_items},
      {"sme", &sources::fetch_sme_items},
  };
  return adapters;
}

int run_source(const std::vector<std::string>& args, std::ostream& out) {
  const ParsedArgs a = parse_args(args, {"--sites", "--max"});
  if (a.positional.size() != 1) throw UsageError("source takes one source ID");
  const std::string& id = a.positional[0];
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

  net::CurlHttpClient http;
  if (const auto it = list_adapters().find(id); it != list_adapters().end()) {
    return print_result(out, it->second(http, sites, max_items));
  }
  if (const auto it = feed_sources().find(id); it != feed_sources().end()) {
    const FeedSource& f = it->second;
    return print_result(out, sources::fetch_rss(http, sites.origin(id) + f.path, f.name,
                                                sources::SOURCE_TYPE_RSS, f.category, max_items));
  }
  if (id == "egov_pubcomment")
    return print_result(out, sources::fetch_egov_pubcomment(http, sites));
  if (id == "meti") {
    sources::MetiResult r = sources::fetch_meti_items(http, sites, max_items);
    // The items as print_result writes them, then the type used, then the error line.
    std::ostringstream items;
    const int status = print_result(items, sources::FetchResult{std::move(r.items), r.error});
    std::string text = items.str();
    text.pop_back();
    const std::size_t last_line = text.rfind('\n');
    out << (last_line == std::string::npos ? std::string() : text.substr(0, last_line + 1));
    nlohmann::ordered_json type;
    type["source_type"] = r.source_type;
    out << dump(type) << '\n';
    print_error(out, r.error);
    return status;
  }
  throw UsageError("unknown source ID " + id);
}

int run_date(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) throw UsageError("date takes one or more texts");
  for (const std::string& text : args) {
    nlohmann::ordered_json j;
    j["text"] = text;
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
  table.add({"source", "ID [--sites FILE] [--max N]",
             "items of one source of the source table, fetched as the program fetches them",
             &run_source});
  table.add({"date", "TEXT...", "the date the list extractor reads in each text", &run_date});
}

}  // namespace norta::probe
