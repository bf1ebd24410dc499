#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The catalogue of watched sources: one entry holds everything a source needs, from its names
// and switches to the addresses and page rules its adapter reads with. The run, the settings
// dialog, the table of sites, the adapter dispatch and the short names all derive from it.
namespace norta::services {

// How a source is read. Each reader is one adapter function; the dispatch on `kind` is built
// from the entries, so a new source of a known reader is one entry and nothing else.
enum class Reader {
  egov_pubcomment,  // the e-Gov public-comment feed; `paths` = {feed}
  feed,             // RSS 2.0, RSS 1.0/RDF or Atom at `feed_path`
  meti,             // `paths` = {Atom feed, press page}
  single_page,      // one HTML list page; `paths` = {page}
  two_candidates,   // HTML list pages; `paths` = {first choice, second choice}
};

// Every field has a default, so an entry names only what it uses.
struct SourceEntry {
  std::string id{};  // forms the app_state key source_enabled.<id> and keys the table of sites
  std::string name{};
  std::string kind{};  // selects the adapter
  std::string source_type{};
  std::string category{};
  std::string description{};  // one line under the name in the settings dialog
  std::string
      feed_path{};  // path of the feed on the source's site, for the feed reader; else empty
  int max_items = 30;
  bool enabled = true;  // false: never run and not shown

  bool default_on = true;    // the switch while the user has not set it
  std::string short_name{};  // the name in the narrow progress text
  std::string origin{};      // the official site's https origin, the default of the table of sites
  Reader reader = Reader::feed;
  std::vector<std::string> paths{};  // the addresses the reader fetches, on the site's origin

  // The HTML list readers' rules.
  std::string domain_site{};  // the site whose domain every entry's address must contain
  std::string log_tag{};      // single-page log lines begin with it
  std::string advice{};       // appended to the title sentence of every summary
  std::vector<std::string> item_tags{};
  std::vector<std::string> includes{};
  std::vector<std::string> excludes{};
};

// Every source, in the order of the run, of the results and of the settings dialog.
extern const std::vector<SourceEntry> SOURCES;

// The ids of the sources whose catalogue entry is off by default.
extern const std::set<std::string> DEFAULT_OFF_SOURCES;

// The catalogue entry of `id`. Throws std::out_of_range for an id the catalogue lacks.
const SourceEntry& catalogue_entry(std::string_view id);

}  // namespace norta::services
