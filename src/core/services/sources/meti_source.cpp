/*
 * Gets METI news items from the feed first, and reads the press page only when the feed yields no
 * item. The press page is parsed into an HtmlTree and a TreeIndex, and its links are visited in
 * document order. A link becomes an item only if its address has the release-page form, its text
 * has at least MIN_TITLE_CHARS code points, and a date is found either in the address or in text
 * near the link. Addresses are deduplicated with their fragment removed. On both paths, relative
 * addresses are resolved against the site origin, and a std::exception becomes error text.
 */
#include "services/sources/meti_source.h"

#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "log/logging.h"
#include "services/catalogue.h"
#include "services/sources/fetch_errors.h"
#include "services/sources/html_prescan.h"
#include "services/sources/html_tree.h"
#include "services/sources/page_fetch.h"
#include "services/sources/unicode_regex.h"
#include "services/sources/url_resolve.h"
#include "text/utf8.h"
#include "text/web_address.h"

namespace norta::sources {

namespace meti {

namespace {

using detail::UnicodeRegex;

constexpr std::size_t MIN_TITLE_CHARS = 6;
constexpr std::size_t FALLBACK_ID_CHARS = 40;
// The loop in date_near runs levels 0 through 3, so it looks at up to four elements.
constexpr int NEAR_DATE_ANCESTORS = 3;  // the link itself plus three elements above it

// The address form of a release page.
const UnicodeRegex& press_path_pattern() {
  // The release form is /press/, four digits, two digits, then a run of eight or more digits, an
  // optional slash and a name ending in .htm or .html.
  static const UnicodeRegex re(u"/press/\\d{4}/\\d{2}/\\d{8}\\d*/?[\\w\\-]*\\.html?");
  return re;
}

// The release date is the first eight digits of the long digit run; the year and month folders
// are not used.
const UnicodeRegex& address_date_pattern() {
  // Groups 3, 4 and 5 split the first eight digits of the long run into year, month and day.
  static const UnicodeRegex re(u"/press/(\\d{4})/(\\d{2})/(\\d{4})(\\d{2})(\\d{2})\\d*");
  return re;
}

const UnicodeRegex& near_date_pattern() {
  // The month and day may have one digit, and the separators may be 年/月, a slash, a hyphen, or an
  // ASCII or full-width dot.
  static const UnicodeRegex re(u"(\\d{4})[年/\\-．\\.](\\d{1,2})[月/\\-．\\.](\\d{1,2})[日]?");
  return re;
}

std::string two_digits(std::string digits) {
  // Pads a single digit with a leading zero, so "5" becomes "05"; longer strings are returned as
  // they are.
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return digits;
}

std::string date_from_address(const std::string& address) {
  const icu::UnicodeString u = detail::to_icu(address);
  auto m = address_date_pattern().matcher(u);
  // An empty result means "no date here", and the caller then falls back to date_near.
  if (!m->find()) return {};
  return detail::group_digits(*m, 3) + "-" + detail::group_digits(*m, 4) + "-" +
         detail::group_digits(*m, 5);
}

std::optional<std::string> near_date_in(std::string_view text) {
  // Text with no digit cannot match, so the ICU conversion and the match are skipped for it.
  if (!detail::has_decimal_digit(text)) return std::nullopt;
  const icu::UnicodeString u = detail::to_icu(text);
  auto m = near_date_pattern().matcher(u);
  if (!m->find()) return std::nullopt;
  return detail::group_digits(*m, 1) + "-" + two_digits(detail::group_digits(*m, 2)) + "-" +
         two_digits(detail::group_digits(*m, 3));
}

// The walk over a parsed press page. Links are taken in document order; the dates of the
// page's text pieces are read once, when the first link needs a date from the text near it, so
// a page of many undated links costs no more than one read of its text.
class PressPage final {
 public:
  PressPage(std::string_view html, const std::atomic<bool>* cancel)
      : tree_(html, cancel), index_(tree_.document(), cancel), cancel_(cancel) {}

  std::vector<SourceItem> items(int max_items) {
    constexpr std::size_t CANCEL_CHECK_EVERY = 256;
    std::vector<SourceItem> out;
    std::unordered_set<std::string> accepted;
    // Node 0 is the root, so end_link(0) covers every link on the page.
    for (std::size_t l = 0, end = index_.end_link(0);
         l < end && out.size() < static_cast<std::size_t>(max_items); ++l) {
      // The test is true when l is 0, so cancellation is checked before the first link as well.
      if (cancel_ != nullptr && l % CANCEL_CHECK_EVERY == 0 && cancel_->load()) {
        throw detail::WalkCancelled();
      }
      const std::size_t link = index_.link_node(l);
      const std::string href = text::clean_web_address(text::trim_view(index_.href(l)));
      // find() is not anchored, so the release form can stand anywhere in the address, even inside
      // its fragment.
      if (!press_path_pattern().matcher(detail::to_icu(href))->find()) continue;
      // The fragment is dropped, so links that differ only in their fragment yield one item.
      const std::string address = href.substr(0, href.find('#'));
      // An address is recorded only after every check has passed, so an earlier link to it with
      // too short a text does not block a later, titled link.
      if (accepted.count(address)) continue;
      // The pieces are joined with no separator, and the title length is then counted in code
      // points.
      std::string title = index_.text(link, "");
      if (text::cp_length(title) < MIN_TITLE_CHARS) continue;
      std::string date = date_from_address(address);
      if (date.empty()) date = date_near(link).value_or("");
      if (date.empty()) continue;

      accepted.insert(address);
      const services::SourceEntry& entry = services::catalogue_entry("meti");
      SourceItem item;
      item.title = std::move(title);
      item.summary = "経済産業省ニュースリリース（" + entry.category + "）";
      item.source = entry.name;
      item.published_date = std::move(date);
      item.url = address;
      item.category = entry.category;
      item.source_type = SOURCE_TYPE_HTML;
      item.external_id = ext_id_from_url(address);
      out.push_back(std::move(item));
    }
    return out;
  }

 private:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  // The press path stood in the fragment: the date is looked for in the link's text, then in
  // its three nearest ancestors, then in the nearest dated text before the link. A date never
  // spans two text pieces (the pattern holds no white space), so the first date in an
  // element's text is the date of its first dated piece.
  std::optional<std::string> date_near(std::size_t link) {
    read_piece_dates();
    std::size_t i = link;
    for (int level = 0;
         level <= NEAR_DATE_ANCESTORS && i != detail::TreeIndex::NO_NODE && index_.is_element(i);
         ++level) {
      // next_dated_ has n + 1 entries, so this lookup works even when first_piece is n; a result
      // below end_piece is the first dated piece inside the element.
      const std::size_t first = next_dated_[index_.first_piece(i)];
      if (first != NONE && first < index_.end_piece(i)) return piece_dates_[first];
      i = index_.parent(i);
    }
    const std::size_t before = index_.first_piece(link);
    // This is the last dated piece anywhere before the link's own text, however far back it lies.
    if (before > 0 && prev_dated_[before - 1] != NONE) return piece_dates_[prev_dated_[before - 1]];
    return std::nullopt;
  }

  void read_piece_dates() {
    // The dates are computed only once, on the first call.
    if (!piece_dates_.empty() || index_.piece_count() == 0) return;
    const std::size_t n = index_.piece_count();
    piece_dates_.resize(n);
    prev_dated_.assign(n, NONE);
    next_dated_.assign(n + 1, NONE);
    for (std::size_t p = 0; p < n; ++p) {
      if (auto d = near_date_in(index_.piece(p))) piece_dates_[p] = std::move(*d);
      const bool dated = !piece_dates_[p].empty();
      // With dated pieces 1 and 4 out of 5, prev_dated_ becomes NONE,1,1,1,4 and next_dated_
      // becomes 1,1,4,4,4,NONE.
      prev_dated_[p] = dated ? p : (p > 0 ? prev_dated_[p - 1] : NONE);
    }
    for (std::size_t p = n; p-- > 0;)
      next_dated_[p] = piece_dates_[p].empty() ? next_dated_[p + 1] : p;
  }

  detail::HtmlTree tree_;
  detail::TreeIndex index_;
  const std::atomic<bool>* cancel_;
  std::vector<std::string> piece_dates_;  // empty for an undated piece
  std::vector<std::size_t> prev_dated_;   // the last dated piece at or before p
  std::vector<std::size_t> next_dated_;   // the first dated piece at or after p
};

}  // namespace

std::vector<SourceItem> parse_press_html(std::string_view page, int max_items,
                                         const std::atomic<bool>* cancel) {
  // A non-positive limit returns nothing without parsing the page.
  if (max_items <= 0) return {};
  if (cancel != nullptr && cancel->load()) throw detail::WalkCancelled();
  PressPage press(page, cancel);
  return press.items(max_items);
}

FetchResult fetch_html_press(net::HttpClient& http, const std::string& press_url, int max_items) {
  const HtmlPage page =
      detail::fetch_page(http, press_url, PRESS_USER_AGENT, PRESS_TIMEOUT_SECONDS, "HTML HTTP ");
  if (!page.error.empty()) return {{}, page.error};
  // The prescan refuses a page before the parse would attempt it, and the refusal is logged.
  if (std::string refusal = detail::page_refusal(page.text); !refusal.empty()) {
    log::get_logger("meti_source")->error("経産省: HTMLパース拒否 — {}", refusal);
    return {{}, std::move(refusal)};
  }
  std::vector<SourceItem> items;
  try {
    // Any std::exception from parsing, PageRefused and WalkCancelled included, becomes error text.
    items = parse_press_html(page.text, max_items, http.cancel_flag());
  } catch (const std::exception& e) {
    return {{}, "HTMLパースエラー: " + detail::exception_text(e)};
  }
  // A page with no item counts as a failure, so fetch_meti_items reports it together with the
  // feed's error.
  if (items.empty()) return {{}, NO_RELEASES_ERROR};
  return {std::move(items), {}};
}

std::string ext_id_from_url(std::string_view url) {
  // The run must be enclosed by slashes, so a digit run in the file name alone does not count.
  static const UnicodeRegex digit_folder(u"/(\\d{8}\\d*)/");
  const icu::UnicodeString u = detail::to_icu(url);
  auto m = digit_folder.matcher(u);
  if (m->find()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString run = m->group(1, status);
    if (U_SUCCESS(status)) return detail::to_utf8(run);
  }
  const std::size_t length = text::cp_length(url);
  return length <= FALLBACK_ID_CHARS ? std::string(url)
                                     : text::cp_substr(url, length - FALLBACK_ID_CHARS);
}

void normalize_links(std::vector<SourceItem>& items, const std::string& origin) {
  for (SourceItem& item : items) {
    // Empty and absolute http(s) addresses are kept as they are; if resolution fails, the address
    // is left as written.
    if (item.url.empty() || text::starts_with_ci_ascii(item.url, "http://") ||
        text::starts_with_ci_ascii(item.url, "https://")) {
      continue;
    }
    if (auto resolved = resolve_reference(item.url, origin)) item.url = std::move(*resolved);
  }
}

}  // namespace meti

MetiResult fetch_meti_items(net::HttpClient& http, const Sites& sites, int max_items) {
  auto logger = log::get_logger("meti_source");
  try {
    const services::SourceEntry& entry = services::catalogue_entry("meti");
    const std::string origin = sites.origin(entry.id);
    // paths.at(0) is the feed and paths.at(1) the press page; a missing path throws out_of_range,
    // which the catch below turns into error text.
    const std::string feed_url = origin + entry.paths.at(0);
    FetchResult rss =
        fetch_rss(http, feed_url, entry.name, SOURCE_TYPE_RSS, entry.category, max_items);
    if (!rss.items.empty()) {
      meti::normalize_links(rss.items, origin);
      logger->info("経産省: RSS成功 {}件 url={}", rss.items.size(), feed_url);
      return {std::move(rss.items), SOURCE_TYPE_RSS, {}};
    }
    // The feed can succeed and still give no item; "items=0" stands in the error message in that
    // case.
    const std::string rss_error = rss.error.empty() ? "items=0" : rss.error;
    logger->warn("経産省: RSS失敗（{}）→ HTML fallback へ", rss_error);

    const std::string press_url = origin + entry.paths.at(1);
    FetchResult press = meti::fetch_html_press(http, press_url, max_items);
    if (!press.items.empty()) {
      meti::normalize_links(press.items, origin);
      logger->info("経産省: RSS失敗→HTML fallback成功 {}件 url={}", press.items.size(), press_url);
      return {std::move(press.items), SOURCE_TYPE_HTML, {}};
    }
    std::string error = "RSS失敗(" + rss_error + ") / HTML失敗(" + press.error + ")";
    logger->error("経産省: RSS/HTMLとも失敗 — {}", error);
    return {{}, {}, std::move(error)};
  } catch (const std::exception& e) {
    std::string error = detail::exception_text(e);
    logger->error("経産省: 取得失敗 — {}", error);
    return {{}, {}, std::move(error)};
  }
}

}  // namespace norta::sources
