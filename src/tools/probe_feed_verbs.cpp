// Verbs for the two feed adapters: the generic feed reader and the e-Gov public comments.
// A FILE goes through the same reading as a download (read_feed, read_egov_feed), log lines
// included; a URL is fetched as the program fetches it.
#include "net/http_client.h"
#include "probe_verbs.h"
#include "services/sources/adapters.h"
#include "services/sources/egov_pubcomment.h"
#include "services/sources/rss_source.h"

namespace norta::probe {

namespace {

int run_feed(const std::vector<std::string>& args, std::ostream& out) {
  // Every option takes a value, and any option outside these four throws UsageError.
  const ParsedArgs a = parse_args(args, {"--source-name", "--source-type", "--category", "--max"});
  if (a.positional.size() != 1) throw UsageError("feed takes one FILE or URL");
  const std::string& input = a.positional[0];
  const std::string name = a.option("--source-name").value_or("probe");
  const std::string type = a.option("--source-type").value_or(sources::SOURCE_TYPE_RSS);
  const std::string category = a.option("--category").value_or("");
  // A given --max must be a positive whole number. Without it the adapter's DEFAULT_MAX_ITEMS
  // applies.
  const int max_items =
      a.option("--max") ? positive_int(*a.option("--max"), "--max") : sources::DEFAULT_MAX_ITEMS;

  // A URL goes through fetch_rss with a curl client. A file's bytes go to read_feed, with the path
  // passed where the feed's address would be.
  if (is_url(input)) {
    net::CurlHttpClient http;
    return print_result(out, sources::fetch_rss(http, input, name, type, category, max_items));
  }
  std::string bytes;
  try {
    bytes = read_file_bytes(input);
  } catch (const std::exception& e) {
    // A read failure becomes a result with no items and the reason as its error. The output keeps
    // its usual shape, and print_result picks the exit status from that error.
    return print_result(out, sources::FetchResult{{}, e.what()});
  }
  return print_result(out, sources::read_feed(bytes, input, name, type, category, max_items));
}

int run_egov(const std::vector<std::string>& args, std::ostream& out) {
  // The known list is empty, so any --option here throws UsageError.
  const ParsedArgs a = parse_args(args, {});
  if (a.positional.size() != 1) throw UsageError("egov takes one FILE or URL");
  const std::string& input = a.positional[0];
  if (is_url(input)) {
    net::CurlHttpClient http;
    return print_result(out, sources::fetch_egov_feed(http, input));
  }
  std::string bytes;
  try {
    bytes = read_file_bytes(input);
  } catch (const std::exception& e) {
    return print_result(out, sources::FetchResult{{}, e.what()});
  }
  // Unlike read_feed, read_egov_feed gets only the bytes: no name, type, category or item limit.
  return print_result(out, sources::read_egov_feed(bytes));
}

}  // namespace

void register_feed_verbs(VerbTable& table) {
  table.add({"feed", "FILE|URL [--source-name N] [--source-type T] [--category C] [--max N]",
             "items of an RSS 2.0, RSS 1.0/RDF or Atom feed", &run_feed});
  table.add({"egov", "FILE|URL", "items of the e-Gov public-comment feed", &run_egov});
}

}  // namespace norta::probe
