#include "services/fetcher.h"

#include <exception>

#include "log/logging.h"
#include "services/failure_text.h"
#include "services/fetch_threads.h"
#include "services/importance.h"
#include "services/matcher.h"
#include "services/settings.h"
#include "services/storable_address.h"
#include "text/japan_time.h"
#include "text/utf8.h"

namespace norta::services {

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
  appraisal.hits = detail::match_against(keywords, item.title, item.own_text, item.own_category);
  if (!appraisal.hits.empty()) appraisal.rating = rate(item.title, item.own_text, item.source_type);
  return appraisal;
}

namespace detail {

bool is_enabled_by_user(const db::Store& store, const std::string& id) {
  if (id.empty()) return true;
  return source_switched_on(id, db::get_app_state(store, source_enabled_key(id)));
}

std::vector<SourceEntry> resolve_enabled_sources(const db::Store& store,
                                                 const std::vector<SourceEntry>& table) {
  std::vector<SourceEntry> out;
  for (const SourceEntry& entry : table) {
    if (entry.enabled && is_enabled_by_user(store, entry.id)) out.push_back(entry);
  }
  return out;
}

int resolve_max_items(const db::Store& store) {
  return FETCH_LIMIT_MAP.at(effective_limit_mode(db::get_app_state(store, FETCH_LIMIT_MODE_KEY)));
}

db::NewArticle build_record(const sources::SourceItem& item, const std::vector<std::string>& hits,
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

const Adapter* adapter_of(const SourceEntry& entry, const AdapterTable& adapters,
                          std::string& error) {
  if (entry.reader == Reader::feed && entry.feed_path.empty()) {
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

KeywordCache::KeywordCache(const db::Store& store)
    : store_(store), generation_(db::keywords_generation(store)) {
  keywords_ = db::fetch_keywords(store_);
}

const std::vector<db::Keyword>& KeywordCache::current() {
  std::uint64_t generation = 0;
  try {
    // Without waiting: while another program holds the store locked, the keywords in hand
    // serve and the next item looks again.
    generation = db::keywords_generation(store_, db::BusyWait{std::chrono::steady_clock::now()});
  } catch (const std::exception&) {
    return keywords_;
  }
  if (generation == generation_) return keywords_;
  try {
    keywords_ = db::fetch_keywords(store_);
    generation_ = generation;
  } catch (const std::exception& e) {
    // Tried again at the next item; until then the keywords in hand serve.
    log::get_logger(LOGGER)->warn("保存されたキーワードを読み直せませんでした: {}", e.what());
  }
  return keywords_;
}

SourceResult handle_output(const SourceEntry& entry, const sources::Sites& sites,
                           AdapterOutput output, const db::Store& store,
                           const ItemCallback& item_callback, KeywordCache* keywords,
                           const StoreLimits& limits) {
  auto logger = log::get_logger(LOGGER);
  SourceResult result;
  result.source_name = entry.name;
  result.source_type = entry.source_type;
  if (const auto it = sites.origins.find(entry.id); it != sites.origins.end()) {
    result.site_url = it->second + "/";
  }

  // Only METI chooses its format at run time; the others report no type.
  if (entry.reader == Reader::meti && !output.source_type.empty())
    result.source_type = output.source_type;
  result.fetched_count = static_cast<int>(output.items.size());
  result.capped_count = output.capped_count;
  if (!output.error.empty()) result.error_message = output.error;
  if (output.items.empty()) return result;

  // Read outside the items' own failure handling: a store locked by another program is waited
  // for once, not once per item.
  std::optional<KeywordCache> own_keywords;
  if (keywords == nullptr) keywords = &own_keywords.emplace(store);

  std::vector<db::NewArticle> batch;
  for (sources::SourceItem& item : output.items) {
    // The title is matched as it will be stored: a word found only past the cut would give a
    // reason the stored title does not bear out.
    item.title = text::cp_substr(item.title, 0, db::MAX_STORED_TITLE_CHARS);
    const std::vector<db::Keyword>& words = keywords->current();
    try {
      const Appraisal appraisal = appraise(words, item);
      if (item_callback) item_callback(entry, item, appraisal);
      if (!appraisal.rating) continue;
      if (const char* why = unstorable_url(item.url)) {
        logger->warn("保存できないURLの項目を除外 source={} 理由={} url={}", entry.name, why,
                     text::cp_substr(item.url, 0, LOGGED_URL_CHARS));
        ++result.bad_address_count;
        continue;
      }
      batch.push_back(build_record(item, appraisal.hits, *appraisal.rating));
    } catch (...) {
      log_caught(*logger, "照合・組立てで例外 source=" + entry.name);
      ++result.error_count;
    }
  }
  result.matched_count = static_cast<int>(batch.size()) + result.bad_address_count;

  if (!batch.empty()) {
    try {
      db::BusyWait wait;
      wait.deadline = std::chrono::steady_clock::now() + limits.wait;
      wait.cancel = limits.cancel;
      const db::UpsertResult stored = db::upsert_articles(store, batch, wait);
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

SourceResult fetch_one(const SourceEntry& entry, const db::Store& store, net::HttpClient& http,
                       const sources::Sites& sites, const AdapterTable& adapters,
                       const ItemCallback& item_callback) {
  AdapterOutput output;
  if (const Adapter* adapter = adapter_of(entry, adapters, output.error)) {
    try {
      output = (*adapter)(entry, entry.max_items, http, sites);
    } catch (...) {
      log_caught(*log::get_logger(LOGGER), "ソース取得で例外: " + entry.name);
      SourceResult result = handle_output(entry, sites, {}, store);
      result.error_message = current_failure_text();
      return result;
    }
  }
  return handle_output(entry, sites, std::move(output), store, item_callback);
}

}  // namespace detail

std::string run_time_limit_text(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  return fmt::format("RunTimeout: the update run timed out (run time limit={})",
                     ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms");
}

namespace {

// The result of one source once its adapter is done with: matched, rated and stored in the run's
// order, whatever became of the adapter.
SourceResult collect(const SourceEntry& entry, const sources::Sites& sites, const db::Store& store,
                     std::optional<detail::AdapterCall> call, const ItemCallback& item_callback,
                     detail::KeywordCache& keywords, const detail::StoreLimits& store_limits,
                     std::chrono::milliseconds time_limit) {
  if (!call) {
    // Still fetching when the time ran out: reported as a time-out of the source.
    SourceResult result = detail::handle_output(entry, sites, {}, store);
    result.error_message = run_time_limit_text(time_limit);
    result.network_failure = net::NetworkClass::timeout;
    return result;
  }
  if (call->failure) {
    try {
      std::rethrow_exception(call->failure);
    } catch (...) {
      log_caught(*log::get_logger(LOGGER), "ソース取得で例外: " + entry.name);
      SourceResult result = detail::handle_output(entry, sites, {}, store);
      result.error_message = current_failure_text();
      result.facts.answer_index = call->answer.index;
      result.facts.answer_url = call->answer.url;
      result.facts.body_bytes = call->answer.body_bytes;
      result.facts.started_at = call->started_at;
      result.facts.duration_ms = call->duration_ms;
      return result;
    }
  }
  SourceResult result;
  if (call->not_modified) {
    // Unchanged since the last complete read: nothing to match, nothing missed.
    result = detail::handle_output(entry, sites, {}, store);
    result.not_modified = true;
    result.http_status = call->http_status;
  } else {
    RunFacts facts;
    note_item_dates(call->output.items, facts);
    result = detail::handle_output(entry, sites, std::move(call->output), store, item_callback,
                                   &keywords, store_limits);
    result.facts = std::move(facts);
    if (!result.error_message.empty()) result.network_failure = call->network;
    result.http_status = call->http_status;
    result.failure_kind = call->failure_kind;
  }
  result.facts.answer_index = call->answer.index;
  result.facts.answer_url = call->answer.url;
  result.facts.body_bytes = call->answer.body_bytes;
  result.facts.validators = call->answer.validators;
  result.facts.started_at = call->started_at;
  result.facts.duration_ms = call->duration_ms;
  return result;
}

void log_skipped(spdlog::logger& logger, const std::vector<SourceEntry>& run) {
  for (const SourceEntry& entry : SOURCES) {
    if (!entry.enabled) {
      logger.info("スキップ（コード側で無効）: {}", entry.name);
      continue;
    }
    bool in_run = false;
    for (const SourceEntry& r : run) in_run = in_run || r.id == entry.id;
    if (!in_run) logger.info("スキップ（ユーザー設定でOFF）: {}", entry.name);
  }
}

}  // namespace

std::vector<SourceResult> fetch_all_sources(
    const db::Store& store, net::HttpClient& http, const sources::Sites& sites,
    const AdapterTable& adapters, const ProgressCallback& progress_callback,
    const std::atomic<bool>* cancel, const ItemCallback& item_callback,
    std::chrono::milliseconds time_limit, std::chrono::milliseconds store_wait,
    const WaitingSources& waiting) {
  auto logger = log::get_logger(LOGGER);

  // Settings are read once; a change during the run applies from the next run. A store
  // failure here leaves the function: no source has been touched yet.
  std::vector<SourceEntry> run = detail::resolve_enabled_sources(store);
  const int max_items = detail::resolve_max_items(store);
  detail::KeywordCache keywords(store);
  const detail::StoreLimits store_limits{store_wait, cancel};
  log_skipped(*logger, run);
  // Pages found unchanged since a run that matched with the same keywords and limit.
  const std::string basis = validator_basis(keywords.current(), max_items);
  db::ValidatorMap validators;
  try {
    db::BusyWait wait;
    wait.deadline = std::chrono::steady_clock::now() + store_wait;
    wait.cancel = cancel;
    validators = db::load_validators(store, basis, wait);
  } catch (...) {
    log_caught(*logger, "条件付き取得の記録を読めませんでした（すべて取得し直します）");
  }

  // Every adapter starts now; the results are then taken up in table order.
  const std::size_t total = run.size();
  detail::AdapterThreads threads(http, sites, total, cancel, time_limit);
  threads.use_validators(std::move(validators));
  std::vector<std::string> no_adapter(total);  // the error text of an entry without one
  for (std::size_t i = 0; i < total; ++i) {
    run[i].max_items = max_items;
    if (waiting.count(run[i].id) != 0) continue;
    if (const Adapter* adapter = detail::adapter_of(run[i], adapters, no_adapter[i])) {
      threads.start(i, run[i], *adapter);
    }
  }

  std::vector<SourceResult> results;
  for (std::size_t i = 0; i < total; ++i) {
    const SourceEntry& entry = run[i];
    const int position = static_cast<int>(i) + 1;
    if (const auto wait_it = waiting.find(entry.id); wait_it != waiting.end()) {
      if (threads.cancelled()) continue;
      notify(progress_callback, position, static_cast<int>(total), entry.name, PHASE_START);
      SourceResult result;
      result.source_name = entry.name;
      result.source_type = entry.source_type;
      result.waiting_until = wait_it->second;
      logger->info("スキップ（待機中、次回 {}）: {}", wait_it->second, entry.name);
      results.push_back(std::move(result));
      notify(progress_callback, position, static_cast<int>(total), entry.name, PHASE_DONE);
      continue;
    }
    bool started = false;
    if (!threads.cancelled()) {
      notify(progress_callback, position, static_cast<int>(total), entry.name, PHASE_START);
      started = true;
    }
    SourceResult result;
    if (!threads.started(i)) {
      threads.watch();
      if (!started) {
        notify(progress_callback, position, static_cast<int>(total), entry.name, PHASE_START);
      }
      AdapterOutput output;
      output.error = no_adapter[i];
      result = detail::handle_output(entry, sites, std::move(output), store, item_callback,
                                     &keywords, store_limits);
    } else {
      std::optional<detail::AdapterCall> call = threads.wait_for(i);
      threads.watch();
      // A cancelled run keeps only what had arrived before the cancel; it fetches nothing more.
      if (threads.cancelled() && !call) continue;
      if (!started) {
        notify(progress_callback, position, static_cast<int>(total), entry.name, PHASE_START);
      }
      result = collect(entry, sites, store, std::move(call), item_callback, keywords, store_limits,
                       time_limit);
    }
    result.facts.source_id = entry.id;
    result.facts.max_items = max_items;
    if (result.facts.started_at.empty()) {
      result.facts.started_at = text::japan_iso(std::chrono::system_clock::now());
    }
    try {
      // Within the source's store bound, and not at all once its items met a locked store.
      db::BusyWait wait;
      wait.deadline = std::chrono::steady_clock::now() +
                      (result.store_failed_count > 0 ? std::chrono::milliseconds(0) : store_wait);
      wait.cancel = cancel;
      record_source_run(store, entry, result, basis, wait);
    } catch (...) {
      // The history serves the health view; a locked store costs the run nothing.
      log_caught(*logger, "取得履歴を保存できませんでした source=" + entry.name);
    }
    logger->info("ソース結果: {} fetched={} matched={} added={} skipped={} error={} err={}",
                 result.source_name, result.fetched_count, result.matched_count, result.added_count,
                 result.skipped_count, result.error_count,
                 result.error_message.empty() ? "(なし)" : result.error_message);
    results.push_back(std::move(result));
    notify(progress_callback, position, static_cast<int>(total), entry.name, PHASE_DONE);
  }
  if (threads.cancelled()) {
    logger->info("更新確認を中断しました（{}/{} ソース処理済み）", results.size(), total);
  }
  threads.finish();
  return results;
}

}  // namespace norta::services
