// norta-probe: a maintainer's view of what the adapters extract from a feed or page, as JSON
// lines on standard output; the log lines go to standard error.
#include <iostream>

#include <spdlog/sinks/stdout_sinks.h>

#include "log/logging.h"
#include "probe_verbs.h"

namespace {

// all() is a std::map, so the verbs are listed in name order, each with its usage and help line.
void print_usage(const norta::probe::VerbTable& table, std::ostream& out) {
  out << "usage: norta-probe VERB ARGS...\n";
  for (const auto& [name, verb] : table.all()) {
    out << "  norta-probe " << name << " " << verb.usage << "\n      " << verb.help << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  norta::probe::VerbTable table;
  norta::probe::register_feed_verbs(table);
  norta::probe::register_health_verbs(table);
  norta::probe::register_html_verbs(table);
  norta::probe::register_run_verbs(table);
  norta::probe::register_store_verbs(table);

  // No verb at all gives usage on standard error and EXIT_USAGE.
  if (argc < 2) {
    print_usage(table, std::cerr);
    return norta::probe::EXIT_USAGE;
  }
  const std::string name = argv[1];
  // Asked-for help goes to standard output and exits with EXIT_OK.
  if (name == "-h" || name == "--help" || name == "help") {
    print_usage(table, std::cout);
    return norta::probe::EXIT_OK;
  }
  const norta::probe::Verb* verb = table.find(name);
  if (verb == nullptr) {
    std::cerr << "norta-probe: unknown verb " << name << "\n";
    print_usage(table, std::cerr);
    return norta::probe::EXIT_USAGE;
  }

  // The stderr sink is added only once a verb has been found. Log lines stay off standard output,
  // which carries only the JSON lines.
  auto log_sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  log_sink->set_formatter(norta::log::make_formatter());
  log_sink->set_level(spdlog::level::info);
  norta::log::add_sink(log_sink);

  // The verb sees only the arguments after its own name.
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    return verb->run(args, std::cout);
  } catch (const norta::probe::UsageError& e) {
    // A command-line error prints the message and that verb's usage on standard error.
    std::cerr << "norta-probe " << name << ": " << e.what() << "\n"
              << "usage: norta-probe " << name << " " << verb->usage << "\n";
    return norta::probe::EXIT_USAGE;
  } catch (const std::exception& e) {
    // Any other exception is printed as a result with no items, so standard output still ends in
    // an {"error": ...} line.
    return norta::probe::print_result(std::cout, norta::sources::FetchResult{{}, e.what()});
  }
}
