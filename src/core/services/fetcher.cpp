#include "services/fetcher.h"

#include <exception>

#include "log/logging.h"
#include "services/failure_text.h"
#include "services/importance.h"
#include "services/matcher.h"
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

SourceResult _fetch_one(const SourceEntry& entry, const db::Store& store, net::HttpClient& http,
                        const sources::Sites& sites, const AdapterTable& adapters,
                        const ItemCallback& item_callback) {
  auto logger = log::get_logger(LOGGER);
  SourceResult result;
  result.source_name = entry.name;
  result.source_type = entry.source_type;

  AdapterOutput output;
  if (entry.kind == "rss" && entry.feed_path.empty()) {
    output.error = FEED_URL_MISSING;
  } else if (const auto it = adapters.find(entry.kind); it == adapters.end() || !it->second) {
    output.error = UNSUPPORTED_KIND + entry.kind;
  } else {
    try {
      output = it->second(entry, entry.max_items, http, sites);
    } catch (...) {
      log_caught(*logger, "ソース取得で例外: " + entry.name);
      result.error_message = current_failure_text();
      return result;
    }
  }

  // Only METI chooses its format at run time; the others report no type.
  if (entry.kind == "meti" && !output.source_type.empty()) result.source_type = output.source_type;
  result.fetched_count = static_cast<int>(output.items.size());
  if (!output.error.empty()) result.error_message = output.error;

  std::vector<db::NewArticle> batch;
  for (const sources::SourceItem& item : output.items) {
    if (const char* why = unstorable_url(item.url)) {
      logger->warn("保存できないURLの項目を除外 source={} 理由={} url={}", entry.name, why,
                   text::cp_substr(item.url, 0, LOGGED_URL_CHARS));
      continue;
    }
    try {
      // The keywords are read afresh for every item, so an edit applies from the next item.
      const Appraisal appraisal = appraise(db::fetch_keywords(store), item);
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

}  // namespace detail

std::vector<SourceResult> fetch_all_sources(const db::Store& store, net::HttpClient& http,
                                            const sources::Sites& sites,
                                            const AdapterTable& adapters,
                                            const ProgressCallback& progress_callback,
                                            const std::atomic<bool>* cancel,
                                            const ItemCallback& item_callback) {
  auto logger = log::get_logger(LOGGER);

  // Settings are read once; a change during the run applies from the next run. A store
  // failure here leaves the function: no source has been touched yet.
  const std::vector<SourceEntry> run = detail::_resolve_enabled_sources(store);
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

  std::vector<SourceResult> results;
  const int total = static_cast<int>(run.size());
  for (int i = 0; i < total; ++i) {
    if (cancel != nullptr && cancel->load()) {
      logger->info("更新確認を中断しました（{}/{} ソース処理済み）", i, total);
      break;
    }
    SourceEntry entry = run[static_cast<std::size_t>(i)];
    entry.max_items = max_items;
    const int position = i + 1;

    notify(progress_callback, position, total, entry.name, PHASE_START);
    SourceResult result = detail::_fetch_one(entry, store, http, sites, adapters, item_callback);
    logger->info("ソース結果: {} fetched={} matched={} added={} skipped={} error={} err={}",
                 result.source_name, result.fetched_count, result.matched_count, result.added_count,
                 result.skipped_count, result.error_count,
                 result.error_message.empty() ? "(なし)" : result.error_message);
    results.push_back(std::move(result));
    notify(progress_callback, position, total, entry.name, PHASE_DONE);
  }
  return results;
}

}  // namespace norta::services
