// Verbs for the collection pipeline as a whole: a complete update run into a data folder of the
// maintainer's choice, reported as the window reports it, and the user-facing reading of a raw
// error text.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "net/http_client.h"
#include "probe_verbs.h"
#include "resources/program_dir.h"
#include "services/adapter_table.h"
#include "services/error_messages.h"
#include "services/fetcher.h"
#include "services/run_finish.h"
#include "services/run_lease.h"
#include "services/settings.h"
#include "services/sources/sites.h"
#include "services/team_text.h"
#include "text/utf8.h"

namespace norta::probe {

namespace {

namespace fs = std::filesystem;

std::string dump(const nlohmann::ordered_json& j) {
  // Bytes that are not UTF-8 are shown as U+FFFD rather than ending the output.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

const char* box_name(services::BoxKind box) {
  switch (box) {
    case services::BoxKind::information:
      return "information";
    case services::BoxKind::warning:
      return "warning";
    case services::BoxKind::error:
      return "error";
  }
  return "information";
}

void print_source_result(std::ostream& out, const services::SourceResult& r) {
  nlohmann::ordered_json j;
  j["source_name"] = r.source_name;
  j["source_type"] = r.source_type;
  j["fetched_count"] = r.fetched_count;
  j["matched_count"] = r.matched_count;
  j["added_count"] = r.added_count;
  j["skipped_count"] = r.skipped_count;
  j["error_count"] = r.error_count;
  j["error_message"] = r.error_message;
  j["not_modified"] = r.not_modified;
  out << dump(j) << '\n';
}

int run_run(const std::vector<std::string>& args, std::ostream& out) {
  // --lease-seconds is for tests alone: a short lease whose expiry a test can wait for.
  const ParsedArgs a =
      parse_args(args, {"--data-dir", "--sites", "--limit", "--store", "--lease-seconds"});
  if (!a.positional.empty()) throw UsageError("run takes options only");
  const auto data_dir = a.option("--data-dir");
  if (!data_dir || data_dir->empty()) throw UsageError("run needs --data-dir DIR");
  const auto limit = a.option("--limit");
  if (limit && services::FETCH_LIMIT_MAP.count(*limit) == 0) {
    throw UsageError("--limit takes small, standard or large");
  }

  sources::Sites sites;
  try {
    sites = a.option("--sites") ? sources::load_sites_file(text::utf8_to_path(*a.option("--sites")))
                                : sources::default_sites();
  } catch (const std::exception& e) {
    nlohmann::ordered_json j;
    j["error"] = e.what();
    out << dump(j) << '\n';
    return EXIT_FAILED;
  }

  // The store as the program opens it: the folder given, the seed file beside the probe or
  // the built-in copy, created or migrated before anything reads it.
  const fs::path dir = resources::program_dir();
  db::Store store{text::utf8_to_path(*data_dir),
                  dir.empty() ? std::nullopt : db::resolve_keywords_json(dir)};
  try {
    if (const auto team = a.option("--store")) store.team = open_team_store(*team);
    db::initialize_db(store);
    if (limit) db::set_app_state(store, services::FETCH_LIMIT_MODE_KEY, *limit);
  } catch (const std::exception& e) {
    nlohmann::ordered_json j;
    j["error"] = std::string("the store cannot be opened: ") + e.what();
    out << dump(j) << '\n';
    return EXIT_FAILED;
  }

  // As the window's worker: whatever escapes the run becomes the fatal error text. Every
  // fetched item is noted with its hits and rating, to be printed before its source's line.
  std::vector<services::SourceResult> results;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> items;  // source name, item
  const services::ItemCallback note_item = [&items](const services::SourceEntry& entry,
                                                    const sources::SourceItem& item,
                                                    const services::Appraisal& appraisal) {
    nlohmann::ordered_json j;
    j["source_name"] = entry.name;
    j["title"] = item.title;
    j["url"] = item.url;
    add_appraisal(j, appraisal);
    items.emplace_back(entry.name, std::move(j));
  };
  std::chrono::seconds lease_ttl = db::RUN_LEASE_TTL;
  if (const auto seconds = a.option("--lease-seconds")) {
    try {
      lease_ttl = std::chrono::seconds(std::stoi(*seconds));
    } catch (const std::exception&) {
      throw UsageError("--lease-seconds takes a number of seconds");
    }
    if (lease_ttl.count() < 1) throw UsageError("--lease-seconds takes a number of seconds");
  }
  // One update run at a time for the team: the run starts only with the lease, which is renewed
  // while the run lasts and given up at its end.
  std::optional<services::RunLeaseKeeper> keeper;
  try {
    keeper.emplace(store, lease_ttl);
    if (!keeper->granted()) {
      nlohmann::ordered_json j;
      j["error"] = services::lease_refusal_text(keeper->lease());
      out << dump(j) << '\n';
      return EXIT_FAILED;
    }
  } catch (const std::exception& e) {
    nlohmann::ordered_json j;
    j["error"] = std::string("the run lease cannot be taken: ") + e.what();
    out << dump(j) << '\n';
    return EXIT_FAILED;
  }

  std::string fatal;
  try {
    net::CurlHttpClient http;
    results = services::fetch_all_sources(store, http, sites, services::default_adapters(), {},
                                          nullptr, note_item);
  } catch (...) {
    results.clear();
    fatal = services::fatal_error_text();
  }

  // As the window ends a run: the time is stored whatever the outcome.
  const services::FinishedRun finished = services::finish_run(store, results, fatal);
  if (!finished.store_error.empty()) {
    std::cerr << "norta-probe run: last_checked not stored: " << finished.store_error << "\n";
  }

  for (const services::SourceResult& r : results) {
    for (const auto& [source_name, item] : items) {
      if (source_name != r.source_name) continue;
      nlohmann::ordered_json line;
      line["item"] = item;
      out << dump(line) << '\n';
    }
    print_source_result(out, r);
  }
  const services::RunReport& report = finished.report;
  nlohmann::ordered_json box;
  box["box"] = box_name(report.box);
  out << dump(box) << '\n';
  nlohmann::ordered_json title;
  title["title"] = report.title;
  out << dump(title) << '\n';
  nlohmann::ordered_json text;
  text["text"] = report.text;
  out << dump(text) << '\n';
  return fatal.empty() && report.totals.failed == 0 ? EXIT_OK : EXIT_FAILED;
}

int run_humanize(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) throw UsageError("humanize takes one or more texts");
  for (const std::string& raw : args) {
    nlohmann::ordered_json j;
    // An empty text is no failure and gets no record: reason and action are null.
    const auto h = services::humanize_error(raw);
    j["reason"] = h ? nlohmann::ordered_json(h->reason) : nullptr;
    j["action"] = h ? nlohmann::ordered_json(h->action) : nullptr;
    j["raw"] = raw;
    out << dump(j) << '\n';
  }
  return EXIT_OK;
}

}  // namespace

void register_run_verbs(VerbTable& table) {
  table.add({"run",
             "--data-dir DIR [--store postgresql://USER@HOST:PORT/DB] [--sites FILE] "
             "[--limit small|standard|large]",
             "a whole update run into DIR, or into the team store when --store is given: for "
             "each source its items with their hits and rating (key \"item\"), then its result "
             "line; then the report box (box, title, text) as the window shows it",
             &run_run});
  table.add({"humanize", "TEXT...",
             "the reason and the action the report gives for a raw error text", &run_humanize});
}

}  // namespace norta::probe
