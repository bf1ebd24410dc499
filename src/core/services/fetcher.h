#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "net/http_client.h"
#include "services/catalogue.h"
#include "services/importance.h"
#include "services/run_history.h"
#include "services/sources/base.h"
#include "services/sources/sites.h"

// The table of watched sources and the update run over the enabled ones.
namespace norta::services {

struct SourceResult {
  std::string source_name;
  std::string source_type;
  int fetched_count = 0;
  int matched_count = 0;
  int added_count = 0;
  int skipped_count = 0;
  int error_count = 0;
  // The part of error_count that the store could not write: the source itself worked.
  int store_failed_count = 0;
  // Of skipped_count: stored calls whose deadline this run changed.
  int deadline_changed_count = 0;
  std::string error_message;  // empty when the source worked
  // For a failed source: how its site could not be reached, when every transfer of the source
  // failed on the way there (none when the site answered, however badly).
  net::NetworkClass network_failure = net::NetworkClass::none;
  std::string site_url;  // the official site's top page, for the user to open by hand
  // The status the site answered the source's transfers with (see SourceClient::http_status);
  // the report reads its verdict from it rather than from digits in the error text.
  std::optional<int> http_status;
  // The kind of the source's last failed transfer; none when every transfer succeeded.
  net::FailureKind failure_kind = net::FailureKind::none;
  // Items the source offered beyond a bound it keeps (the e-Gov feed's cap), never read.
  int capped_count = 0;
  // Items that hit a keyword but whose address cannot be stored: over MAX_STORED_URL_BYTES, or
  // not a valid absolute http(s) address. Counted in matched_count.
  int bad_address_count = 0;
  // The server answered 304 Not Modified: nothing was read and nothing is missing (「変更なし」).
  bool not_modified = false;
  // What the source's history keeps of this run.
  RunFacts facts;
  // A source an automatic check left out (visited within the hour, or waiting after failures):
  // when it is visited next, as shown ("15:00"). It has no counts and adds no history row, so its
  // health stays as it was.
  std::string waiting_until;
};

// The sources a run leaves out, by id, with the time of their next visit as shown.
using WaitingSources = std::map<std::string, std::string>;

// Addresses longer than this are not stored: cut, they would not open the right page.
inline constexpr std::size_t MAX_STORED_URL_BYTES = 2048;

inline constexpr const char* FEED_URL_MISSING = "feed_url 未設定（公式RSS未提供）";
inline constexpr const char* UNSUPPORTED_KIND = "未対応の kind: ";
inline constexpr const char* PHASE_START = "start";
inline constexpr const char* PHASE_DONE = "done";

// No run lasts longer than this, whatever hangs: a source makes at most two transfers one after
// the other (two candidates, or a feed and then a page), each bounded by the transfer deadline.
inline constexpr std::chrono::milliseconds RUN_TIME_LIMIT =
    2 * net::TRANSFER_DEADLINE + std::chrono::seconds(10);
// The store phase of a source has a bound of its own, apart from the adapters' time: the
// longest its writes wait, in all, for a store another program has locked. Items it could not
// keep are counted as store failures of the source.
inline constexpr std::chrono::milliseconds STORE_WAIT_PER_SOURCE = std::chrono::seconds(10);

// The error text of a source still fetching when the run's time ran out.
std::string run_time_limit_text(std::chrono::milliseconds limit);

// What one adapter call gives the run. `source_type` is only filled by adapters that choose
// their format at run time (METI); empty means "keep the entry's type".
struct AdapterOutput {
  std::vector<sources::SourceItem> items;
  std::string source_type;
  std::string error;
  int capped_count = 0;  // items past a bound of the adapter, left unread
};

// One adapter: the entry (with the run's limit already set), the run's item limit, and the
// injected HTTP client and site table.
using Adapter = std::function<AdapterOutput(const SourceEntry& entry, int max_items,
                                            net::HttpClient& http, const sources::Sites& sites)>;
// Dispatch on `kind`. A kind missing from the table is reported as unsupported.
using AdapterTable = std::map<std::string, Adapter>;

// Called before ("start") and after ("done") each source, on the run's own thread.
using ProgressCallback = std::function<void(
    int current_index, int total, const std::string& source_name, const std::string& phase)>;

// What the run makes of one fetched item: the keywords it hits on its own words (title, own
// text, own category) and, for an item that hits, its rating on its title and own text.
struct Appraisal {
  std::vector<std::string> hits;
  std::optional<Rating> rating;  // only for an item that is kept
};
Appraisal appraise(const std::vector<db::Keyword>& keywords, const sources::SourceItem& item);

// Told of every item a source returned, kept or not, in the adapter's order, on the run's
// thread. A failure it raises counts as a failed item of that source.
using ItemCallback = std::function<void(const SourceEntry& entry, const sources::SourceItem& item,
                                        const Appraisal& appraisal)>;

// The absolute feed address of a feed entry on the given sites; empty when it has no path.
std::string feed_url(const SourceEntry& entry, const sources::Sites& sites);

// Runs every enabled source and returns one result per source of the run, in table order.
// Settings are read once at the start (a store failure there propagates); every later failure
// stays inside its source's result.
//
// The adapters of all sources fetch side by side (at most one transfer per host and
// MAX_PARALLEL_TRANSFERS in all); matching, rating, storing, the progress calls and the run's
// log lines follow table order, so the results are those of a run made one source at a time.
//
// When `cancel` becomes true every transfer ends, and the run returns the results of the sources
// whose adapter had finished by then, stored as usual. When `time_limit` passes, the sources
// still fetching fail with run_time_limit_text() and the others are kept.
//
// The keywords are read once, with the settings; again before an item only when someone has
// saved keywords to the store since. Each source's writes wait at most `store_wait` for a locked
// store, and not at all once `cancel` is set.
//
// The enabled sources named in `waiting` are not fetched: each keeps its place in the results
// with only its name and `waiting_until`.
std::vector<SourceResult> fetch_all_sources(
    const db::Store& store, net::HttpClient& http, const sources::Sites& sites,
    const AdapterTable& adapters, const ProgressCallback& progress_callback = {},
    const std::atomic<bool>* cancel = nullptr, const ItemCallback& item_callback = {},
    std::chrono::milliseconds time_limit = RUN_TIME_LIMIT,
    std::chrono::milliseconds store_wait = STORE_WAIT_PER_SOURCE,
    const WaitingSources& waiting = {});

// The run's internal steps, exposed for the settings dialog and for tests.
namespace detail {

bool is_enabled_by_user(const db::Store& store, const std::string& id);
std::vector<SourceEntry> resolve_enabled_sources(const db::Store& store,
                                                 const std::vector<SourceEntry>& table = SOURCES);
int resolve_max_items(const db::Store& store);
SourceResult fetch_one(const SourceEntry& entry, const db::Store& store, net::HttpClient& http,
                       const sources::Sites& sites, const AdapterTable& adapters,
                       const ItemCallback& item_callback = {});

// The adapter of one source, if its entry can run one: none for a feed entry without a feed
// path or an unknown kind, with the error text it gets instead.
const Adapter* adapter_of(const SourceEntry& entry, const AdapterTable& adapters,
                          std::string& error);

// The keywords a run matches against: read when made (a failure propagates), and again before
// an item only when the store's keyword generation has moved since, so a save made during the
// run, by this program or another, applies from the next item on. A failed re-read keeps the list
// in hand and never throws: a locked store costs no item its matching.
class KeywordCache final {
 public:
  explicit KeywordCache(const db::Store& store);
  const std::vector<db::Keyword>& current();

 private:
  const db::Store& store_;
  std::vector<db::Keyword> keywords_;
  std::uint64_t generation_ = 0;
};

// How long one source's writes may wait for a locked store, and the flag that ends the wait.
struct StoreLimits {
  std::chrono::milliseconds wait = STORE_WAIT_PER_SOURCE;
  const std::atomic<bool>* cancel = nullptr;
};

// What the run makes of an adapter's output: matching, rating and storing, in the adapter's
// order. Without a keyword cache, the keywords are read here.
SourceResult handle_output(const SourceEntry& entry, const sources::Sites& sites,
                           AdapterOutput output, const db::Store& store,
                           const ItemCallback& item_callback = {}, KeywordCache* keywords = nullptr,
                           const StoreLimits& limits = {});

// The store record of one kept item.
db::NewArticle build_record(const sources::SourceItem& item, const std::vector<std::string>& hits,
                            const Rating& rating);

}  // namespace detail

}  // namespace norta::services
