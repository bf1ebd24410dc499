#include "services/fetcher.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "log/logging.h"
#include "services/failure_text.h"
#include "services/importance.h"
#include "services/matcher.h"
#include "services/run_gate.h"
#include "services/settings.h"
#include "text/utf8.h"

namespace norta::services {

const std::map<std::string, int> FETCH_LIMIT_MAP = {{"small", 10}, {"standard", 30}, {"large", 50}};

namespace {

constexpr const char* LOGGER = "fetcher";
constexpr std::size_t HIT_REASON_MAX = 3;

std::string join(const std::vector<std::string>& parts, std::size_t count, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size() && i < count; ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

void log_caught(spdlog::logger& logger, const std::string& message) {
  try {
    throw;
  } catch (const std::exception& e) {
    log::log_failure(logger, message, e);
  } catch (...) {
    logger.error("{}\n{}", message, current_failure_text());
  }
}

// The callback belongs to the caller; whatever it throws must not disturb the run.
void notify(const ProgressCallback& callback, int current, int total, const std::string& name,
            const char* phase) {
  if (!callback) return;
  try {
    callback(current, total, name, phase);
  } catch (...) {
    log_caught(*log::get_logger(LOGGER), fmt::format("progress_callback ({}) で例外", phase));
  }
}

}  // namespace

std::string feed_url(const SourceEntry& entry, const sources::Sites& sites) {
  if (entry.feed_path.empty()) return {};
  return sites.origin(entry.id) + entry.feed_path;
}

Appraisal appraise(const std::vector<db::Keyword>& keywords, const sources::SourceItem& item) {
  // The program's own sentences in the summary (the lead on the title, an agency's advice) and
  // a category it assigned never count: they name the same words for every item of a source.
  Appraisal appraisal;
  appraisal.hits = detail::_match_against(keywords, item.title, item.own_text, item.own_category);
  if (!appraisal.hits.empty()) appraisal.rating = rate(item.title, item.own_text, item.source_type);
  return appraisal;
}

namespace detail {

bool _is_enabled_by_user(const db::Store& store, const std::string& id) {
  if (id.empty()) return true;
  return source_switched_on(id, db::get_app_state(store, source_enabled_key(id)));
}

std::vector<SourceEntry> _resolve_enabled_sources(const db::Store& store,
                                                  const std::vector<SourceEntry>& table) {
  std::vector<SourceEntry> out;
  for (const SourceEntry& entry : table) {
    if (entry.enabled && _is_enabled_by_user(store, entry.id)) out.push_back(entry);
  }
  return out;
}

int _resolve_max_items(const db::Store& store) {
  return FETCH_LIMIT_MAP.at(effective_limit_mode(db::get_app_state(store, FETCH_LIMIT_MODE_KEY)));
}

db::NewArticle _build_record(const sources::SourceItem& item, const std::vector<std::string>& hits,
                             const Rating& rating) {
  db::NewArticle record;
  record.title = item.title;
  record.summary = item.summary;
  record.source = item.source;
  record.published_date = item.published_date;
  record.url = item.url;
  record.category = item.category;
  record.importance = rating.importance;
  record.importance_reason = rating.reason;
  record.hit_keywords = join(hits, hits.size(), HIT_SEPARATOR);
  record.hit_reason =
      "監視キーワード「" + join(hits, HIT_REASON_MAX, "」「") + "」に合致（" + item.source + "）";
  record.expected_checks = db::EXPECTED_CHECKS_DEFAULT;
  record.source_type = item.source_type;
  record.external_id = item.external_id.value_or("");
  record.deadline = item.deadline;
  return record;
}

constexpr std::size_t LOGGED_URL_CHARS = 120;

// Why an item's address cannot be stored, or null: only web pages are stored, and an address
// too long to store whole would not open the right page if cut.
const char* unstorable_url(std::string_view url) {
  const std::string trimmed = text::trim(url);
  if (trimmed.empty()) return nullptr;  // the store counts it as an error
  if (!text::starts_with_ci_ascii(trimmed, "http://") &&
      !text::starts_with_ci_ascii(trimmed, "https://")) {
    return "http/https以外";
  }
  if (trimmed.size() > MAX_STORED_URL_BYTES) return "長すぎるURL";
  return nullptr;
}

const Adapter* _adapter_of(const SourceEntry& entry, const AdapterTable& adapters,
                           std::string& error) {
  if (entry.kind == "rss" && entry.feed_path.empty()) {
    error = FEED_URL_MISSING;
    return nullptr;
  }
  const auto it = adapters.find(entry.kind);
  if (it == adapters.end() || !it->second) {
    error = UNSUPPORTED_KIND + entry.kind;
    return nullptr;
  }
  return &it->second;
}

namespace {

// The keywords for one source's items. They are read when the source's first item is matched
// and again whenever this process has saved keywords since, so a save made during the run
// applies from the next item on, without a read of the store for every item.
class KeywordReader {
 public:
  explicit KeywordReader(const db::Store& store) : store_(store) {}

  const std::vector<db::Keyword>& current() {
    const std::uint64_t generation = db::keywords_generation();
    if (!read_ || generation != generation_) {
      keywords_ = db::fetch_keywords(store_);
      generation_ = generation;
      read_ = true;
    }
    return keywords_;
  }

 private:
  const db::Store& store_;
  std::vector<db::Keyword> keywords_;
  std::uint64_t generation_ = 0;
  bool read_ = false;
};

}  // namespace

SourceResult _handle_output(const SourceEntry& entry, const sources::Sites& sites,
                            AdapterOutput output, const db::Store& store,
                            const ItemCallback& item_callback) {
  auto logger = log::get_logger(LOGGER);
  SourceResult result;
  result.source_name = entry.name;
  result.source_type = entry.source_type;
  if (const auto it = sites.origins.find(entry.id); it != sites.origins.end()) {
    result.site_url = it->second + "/";
  }

  // Only METI chooses its format at run time; the others report no type.
  if (entry.kind == "meti" && !output.source_type.empty()) result.source_type = output.source_type;
  result.fetched_count = static_cast<int>(output.items.size());
  if (!output.error.empty()) result.error_message = output.error;

  std::vector<db::NewArticle> batch;
  KeywordReader keywords(store);
  for (sources::SourceItem& item : output.items) {
    // The title is matched as it will be stored: a word found only past the cut would give a
    // reason the stored title does not bear out.
    item.title = text::cp_substr(item.title, 0, db::MAX_STORED_TITLE_CHARS);
    if (const char* why = unstorable_url(item.url)) {
      logger->warn("保存できないURLの項目を除外 source={} 理由={} url={}", entry.name, why,
                   text::cp_substr(item.url, 0, LOGGED_URL_CHARS));
      continue;
    }
    try {
      const Appraisal appraisal = appraise(keywords.current(), item);
      if (item_callback) item_callback(entry, item, appraisal);
      if (!appraisal.rating) continue;
      batch.push_back(_build_record(item, appraisal.hits, *appraisal.rating));
    } catch (...) {
      log_caught(*logger, "照合・組立てで例外 source=" + entry.name);
      ++result.error_count;
    }
  }
  result.matched_count = static_cast<int>(batch.size());

  if (!batch.empty()) {
    try {
      const db::UpsertResult stored = db::upsert_articles(store, batch);
      result.added_count = stored.added;
      result.skipped_count = stored.skipped;
      result.error_count += stored.error;
      result.store_failed_count = stored.store_failed;
      result.deadline_changed_count = stored.deadline_changed;
      if (stored.store_failed > 0) {
        logger->error("DB保存失敗 source={} 件数={}: {}", entry.name, stored.store_failed,
                      stored.store_error);
      }
    } catch (...) {
      // The source worked; what failed is the disk or the database, and every record of the
      // batch is lost with it. The report names the store, not the source, as the cause.
      log_caught(*logger, "DB保存で例外 source=" + entry.name);
      result.store_failed_count = static_cast<int>(batch.size());
      result.error_count += result.store_failed_count;
    }
  }
  return result;
}

SourceResult _fetch_one(const SourceEntry& entry, const db::Store& store, net::HttpClient& http,
                        const sources::Sites& sites, const AdapterTable& adapters,
                        const ItemCallback& item_callback) {
  AdapterOutput output;
  if (const Adapter* adapter = _adapter_of(entry, adapters, output.error)) {
    try {
      output = (*adapter)(entry, entry.max_items, http, sites);
    } catch (...) {
      log_caught(*log::get_logger(LOGGER), "ソース取得で例外: " + entry.name);
      SourceResult result = _handle_output(entry, sites, {}, store);
      result.error_message = current_failure_text();
      return result;
    }
  }
  return _handle_output(entry, sites, std::move(output), store, item_callback);
}

}  // namespace detail

std::string run_time_limit_text(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  return fmt::format("RunTimeout: the update run timed out (run time limit={})",
                     ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms");
}

namespace {

using Clock = std::chrono::steady_clock;
// How soon the run notices a cancel or its time limit while it waits for an adapter.
constexpr std::chrono::milliseconds WATCH_INTERVAL{50};
// How long a stopped run waits for its adapters to return before it leaves them behind.
constexpr std::chrono::seconds STOP_GRACE{2};

// One source's adapter call, made on a thread of its own.
struct Slot {
  AdapterOutput output;
  std::exception_ptr failure;
  net::NetworkClass network = net::NetworkClass::none;
  bool done = false;
  bool before_stop = false;  // it returned before the run stopped its transfers
};

// What the adapter threads share with the run. Held by shared pointer: a thread that outlives a
// stopped run (an adapter that ignores the stop) keeps it alive and touches nothing else.
struct RunState {
  RunState(net::HttpClient& http, sources::Sites sites_, std::size_t count,
           const std::atomic<bool>* cancel_)
      : cancel(cancel_), sites(std::move(sites_)), gate(http, stop), slots(count) {}
  // Whether the run has been stopped, or its caller's cancel flag (which the client may see
  // before the run does) is set.
  bool stopping() const { return stop.load() || (cancel != nullptr && cancel->load()); }

  std::atomic<bool> stop{false};
  const std::atomic<bool>* const cancel;
  const sources::Sites sites;
  RunGate gate;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots;
};

void run_adapter(const std::shared_ptr<RunState>& state, std::size_t index, SourceEntry entry,
                 Adapter adapter) {
  SourceClient client(state->gate, state->stop);
  AdapterOutput output;
  std::exception_ptr failure;
  try {
    output = adapter(entry, entry.max_items, client, state->sites);
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(state->mutex);
    Slot& slot = state->slots[index];
    slot.output = std::move(output);
    slot.failure = failure;
    slot.network = client.network_failure();
    slot.before_stop = !state->stopping();
    slot.done = true;
  }
  state->changed.notify_all();
}

}  // namespace

std::vector<SourceResult> fetch_all_sources(const db::Store& store, net::HttpClient& http,
                                            const sources::Sites& sites,
                                            const AdapterTable& adapters,
                                            const ProgressCallback& progress_callback,
                                            const std::atomic<bool>* cancel,
                                            const ItemCallback& item_callback,
                                            std::chrono::milliseconds time_limit) {
  auto logger = log::get_logger(LOGGER);
  const auto deadline = Clock::now() + time_limit;

  // Settings are read once; a change during the run applies from the next run. A store
  // failure here leaves the function: no source has been touched yet.
  std::vector<SourceEntry> run = detail::_resolve_enabled_sources(store);
  const int max_items = detail::_resolve_max_items(store);

  for (const SourceEntry& entry : SOURCES) {
    if (!entry.enabled) {
      logger->info("スキップ（コード側で無効）: {}", entry.name);
      continue;
    }
    bool in_run = false;
    for (const SourceEntry& r : run) in_run = in_run || r.id == entry.id;
    if (!in_run) logger->info("スキップ（ユーザー設定でOFF）: {}", entry.name);
  }

  // Every adapter starts now; the results are then taken up in table order.
  const std::size_t total = run.size();
  auto state = std::make_shared<RunState>(http, sites, total, cancel);
  std::vector<std::string> no_adapter(total);  // the error text of an entry without one
  std::vector<char> adapted(total, 0);
  std::vector<std::thread> threads(total);
  for (std::size_t i = 0; i < total; ++i) {
    run[i].max_items = max_items;
    const Adapter* adapter = detail::_adapter_of(run[i], adapters, no_adapter[i]);
    if (adapter == nullptr) continue;
    adapted[i] = 1;
    try {
      threads[i] = std::thread(run_adapter, state, i, run[i], *adapter);
    } catch (const std::system_error&) {
      run_adapter(state, i, run[i], *adapter);  // no thread to spare: fetch it here
    }
  }

  bool cancelled = false;
  bool timed_out = false;
  // Looks at the cancel flag and the clock; either stops every transfer of the run.
  const auto watch = [&] {
    if (state->stop.load()) return;
    if (cancel != nullptr && cancel->load()) {
      cancelled = true;
    } else if (Clock::now() >= deadline) {
      timed_out = true;
      logger->warn("更新確認の制限時間を超えたため、取得中のソースを打ち切りました（{}）",
                   run_time_limit_text(time_limit));
    } else {
      return;
    }
    state->stop = true;
  };

  std::vector<SourceResult> results;
  for (std::size_t i = 0; i < total; ++i) {
    const SourceEntry& entry = run[i];
    const int position = static_cast<int>(i) + 1;
    bool started = false;
    if (!cancelled) {
      notify(progress_callback, position, static_cast<int>(total), entry.name, PHASE_START);
      started = true;
    }
    const bool fetched = !adapted[i] ? true : [&] {
      std::unique_lock lock(state->mutex);
      while (!state->slots[i].done) {
        watch();
        if (state->stop.load()) break;
        state->changed.wait_for(lock, WATCH_INTERVAL);
      }
      return state->slots[i].done && state->slots[i].before_stop;
    }();
    watch();
    // A cancelled run keeps only what had arrived before the cancel; it fetches nothing more.
    if (cancelled && !fetched) continue;

    if (!started) {
      notify(progress_callback, position, static_cast<int>(total), entry.name, PHASE_START);
    }
    SourceResult result;
    if (!adapted[i]) {
      AdapterOutput output;
      output.error = no_adapter[i];
      result = detail::_handle_output(entry, sites, std::move(output), store, item_callback);
    } else if (!fetched) {
      // Still fetching when the time ran out: reported as a time-out of the source.
      result = detail::_handle_output(entry, sites, {}, store);
      result.error_message = run_time_limit_text(time_limit);
      result.network_failure = net::NetworkClass::timeout;
    } else {
      Slot slot;
      {
        std::lock_guard lock(state->mutex);
        slot = std::move(state->slots[i]);
      }
      if (slot.failure) {
        try {
          std::rethrow_exception(slot.failure);
        } catch (...) {
          log_caught(*logger, "ソース取得で例外: " + entry.name);
          result = detail::_handle_output(entry, sites, {}, store);
          result.error_message = current_failure_text();
        }
      } else {
        result = detail::_handle_output(entry, sites, std::move(slot.output), store, item_callback);
        if (!result.error_message.empty()) result.network_failure = slot.network;
      }
    }
    logger->info("ソース結果: {} fetched={} matched={} added={} skipped={} error={} err={}",
                 result.source_name, result.fetched_count, result.matched_count, result.added_count,
                 result.skipped_count, result.error_count,
                 result.error_message.empty() ? "(なし)" : result.error_message);
    results.push_back(std::move(result));
    notify(progress_callback, position, static_cast<int>(total), entry.name, PHASE_DONE);
  }
  if (cancelled) {
    logger->info("更新確認を中断しました（{}/{} ソース処理済み）", results.size(), total);
  }

  // Every adapter has returned unless the run was stopped; a stopped transfer ends within a
  // fraction of a second. An adapter that still has not returned after the grace is left
  // behind: it holds only the shared state, and its client no longer reaches the network.
  state->stop = true;
  {
    std::unique_lock lock(state->mutex);
    state->changed.wait_for(lock, STOP_GRACE, [&] {
      for (std::size_t i = 0; i < total; ++i) {
        if (threads[i].joinable() && !state->slots[i].done) return false;
      }
      return true;
    });
  }
  for (std::size_t i = 0; i < total; ++i) {
    if (!threads[i].joinable()) continue;
    bool done = false;
    {
      std::lock_guard lock(state->mutex);
      done = state->slots[i].done;
    }
    if (done) {
      threads[i].join();
    } else {
      threads[i].detach();
    }
  }
  return results;
}

}  // namespace norta::services
