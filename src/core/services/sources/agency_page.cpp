/*
 * Reads an agency's HTML list page into source items. try_url fetches one address, checks for a
 * refusal page, extracts candidate entries under the page rules and keeps those whose host lies
 * within the given domain, recording which outcome it reached. fetch_single_page tries one path of
 * a site and logs by outcome; fetch_two_candidates tries a first path and, when it keeps no items,
 * a second, joining both errors when neither does. Neither entry point lets an exception escape:
 * each becomes an error text.
 */
#include "services/sources/agency_page.h"

#include <exception>

#include "log/logging.h"
#include "services/sources/fetch_errors.h"
#include "services/sources/html_prescan.h"
#include "services/sources/html_source.h"
#include "services/summary_builder.h"
#include "text/utf8.h"
#include "text/web_address.h"

namespace norta::sources::agency {

namespace {

// Code-point caps on an id taken from the last path segment, and on the tail of the whole url used
// when there is no segment.
constexpr std::size_t MAX_ID_CHARS = 60;
constexpr std::size_t FALLBACK_ID_CHARS = 40;

SourceItem build_item(const PageRules& rules, HtmlCandidate&& entry) {
  SourceItem item;
  // The summary is the program's sentence on the title plus the agency's advice: none of it is
  // the agency's own text, so the item has no own text and no own category.
  item.summary = services::for_html_source(entry.title, rules.source_name, {}, rules.advice);
  item.title = std::move(entry.title);
  item.source = rules.source_name;
  item.published_date = std::move(entry.published_date);
  // Derived before the url is moved out of entry below.
  item.external_id = ext_id_from_url(entry.url);
  item.url = std::move(entry.url);
  item.category = rules.category;
  item.source_type = SOURCE_TYPE_HTML;
  return item;
}

// An attempt with no items and no error text, as when every entry was off-domain, is named items=0
// in logs and the joined error.
std::string or_items0(const std::string& error) {
  return error.empty() ? "items=0" : error;
}

}  // namespace

std::string domain_of_origin(std::string_view origin) {
  std::string_view host = origin;
  if (const auto scheme = host.find("://"); scheme != std::string_view::npos) {
    host.remove_prefix(scheme + 3);
  }
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  const auto colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    host = host.substr(0, colon);
  }
  const auto dot = host.find('.');
  return std::string(dot == std::string_view::npos ? host : host.substr(dot + 1));
}

// Trailing slashes are dropped, so .../news/123/ gives 123, cut to 60 code points. Only a url of
// slashes has no segment; it falls back to its last 40 code points, or itself when shorter.
std::string ext_id_from_url(std::string_view url) {
  if (url.empty()) return {};
  std::string_view rest = url;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const auto slash = rest.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (!segment.empty()) return text::cp_substr(segment, 0, MAX_ID_CHARS);
  const std::size_t length = text::cp_length(url);
  return length <= FALLBACK_ID_CHARS ? std::string(url)
                                     : text::cp_substr(url, length - FALLBACK_ID_CHARS);
}

Attempt try_url(net::HttpClient& http, const PageRules& rules, const std::string& url,
                const std::string& origin, const std::string& domain, int max_items) {
  Attempt attempt;
  HtmlPage page = fetch_html(http, url);
  if (!page.error.empty()) {
    attempt.outcome = Attempt::Outcome::fetch_failed;
    attempt.result.error = std::move(page.error);
    return attempt;
  }
  // A refusal page is a parse failure with the refusal as both cause and error, decided before any
  // extraction.
  if (std::string refusal = detail::page_refusal(page.text); !refusal.empty()) {
    attempt.outcome = Attempt::Outcome::parse_failed;
    attempt.failure_cause = refusal;
    attempt.result.error = std::move(refusal);
    return attempt;
  }
  try {
    std::vector<HtmlCandidate> entries =
        extract_candidates(page.text, origin, rules.item_tags, rules.includes, rules.excludes,
                           max_items, http.cancel_flag());
    // A non-empty extraction leaves the outcome unchanged, even when the domain filter below keeps
    // nothing.
    if (entries.empty()) {
      attempt.outcome = Attempt::Outcome::no_entries;
      attempt.result.error = NO_ENTRIES_ERROR;
      return attempt;
    }
    // The limit was applied to the entries above, so links to other sites still count
    // against it: fewer items than the limit can result.
    for (HtmlCandidate& entry : entries) {
      if (!text::host_within_domain(entry.url, domain)) continue;
      attempt.result.items.push_back(build_item(rules, std::move(entry)));
    }
  } catch (const std::exception& e) {
    attempt.outcome = Attempt::Outcome::parse_failed;
    // Items built before the exception are discarded; e.what() is kept as the logged cause.
    attempt.result = {{}, "HTMLパースエラー: " + detail::exception_text(e)};
    attempt.failure_cause = e.what();
  }
  return attempt;
}

FetchResult fetch_single_page(net::HttpClient& http, const Sites& sites,
                              const SinglePageAgency& agency, int max_items) {
  auto logger = log::get_logger(agency.logger_name);
  try {
    const std::string& origin = sites.origin(agency.site_id);
    const std::string url = origin + agency.path;
    // A single page filters its links by its own origin's domain.
    Attempt attempt = try_url(http, agency.rules, url, origin, domain_of_origin(origin), max_items);
    switch (attempt.outcome) {
      case Attempt::Outcome::fetch_failed:
        logger->error("{} HTML取得失敗: {}", agency.log_tag, attempt.result.error);
        break;
      case Attempt::Outcome::parse_failed:
        logger->error("{} パースエラー: {}", agency.log_tag, attempt.failure_cause);
        break;
      case Attempt::Outcome::no_entries:
        // Not logged; the error text still reaches the caller.
        break;
      case Attempt::Outcome::items:
        logger->info("{}: HTML取得成功 {}件 url={}", agency.log_tag, attempt.result.items.size(),
                     url);
        break;
    }
    return std::move(attempt.result);
  } catch (const std::exception& e) {
    logger->error("{} HTML取得失敗: {}", agency.log_tag, e.what());
    return {{}, "HTML取得エラー: " + detail::exception_text(e)};
  }
}

FetchResult fetch_two_candidates(net::HttpClient& http, const Sites& sites,
                                 const TwoCandidateAgency& agency, int max_items) {
  auto logger = log::get_logger(agency.logger_name);
  const std::string& name = agency.rules.source_name;
  try {
    const std::string& origin = sites.origin(agency.site_id);
    // Both pages come from the site's origin, but links are kept by the parent site's domain.
    const std::string domain = domain_of_origin(sites.origin(agency.parent_site_id));

    const std::string first_url = origin + agency.first_path;
    Attempt first = try_url(http, agency.rules, first_url, origin, domain, max_items);
    // Success means at least one item kept; a first page whose entries were all off-domain still
    // moves on to the second.
    if (!first.result.items.empty()) {
      logger->info("{}: 第一候補成功 {}件 url={}", name, first.result.items.size(), first_url);
      return {std::move(first.result.items), {}};
    }
    const std::string first_error = or_items0(first.result.error);
    logger->warn("{}: 第一候補失敗（{}）→ 第二候補へ", name, first_error);

    const std::string second_url = origin + agency.second_path;
    Attempt second = try_url(http, agency.rules, second_url, origin, domain, max_items);
    if (!second.result.items.empty()) {
      logger->info("{}: 第二候補成功 {}件 url={}", name, second.result.items.size(), second_url);
      return {std::move(second.result.items), {}};
    }
    // E.g. a first page with no entries and a second page whose fetch failed give both texts, each
    // in its own parentheses.
    std::string error =
        "第一候補失敗(" + first_error + ") / 第二候補失敗(" + or_items0(second.result.error) + ")";
    logger->error("{}: 両候補とも失敗 — {}", name, error);
    return {{}, std::move(error)};
  } catch (const std::exception& e) {
    std::string error = "HTML取得エラー: " + detail::exception_text(e);
    logger->error("{}: 両候補とも失敗 — {}", name, error);
    return {{}, std::move(error)};
  }
}

}  // namespace norta::sources::agency
