#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "log/logging.h"
#include "services/sources/html_source.h"
#include "services/sources/html_tree.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace norta::sources {

namespace {

constexpr std::size_t MIN_ITEM_CHARS = 6;
constexpr std::size_t MAX_ITEM_CHARS = 300;
constexpr std::size_t MIN_LINK_TITLE_CHARS = 4;

struct RawCandidate {
  std::size_t index;  // the element's number in the page index
  std::string date;   // its text is read again for the few entries kept
};

bool contains_any(std::string_view text, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [text](const std::string& p) {
    return text.find(p) != std::string_view::npos;
  });
}

// The links below an element, not the element itself.
std::size_t first_link_below(const detail::TreeIndex& page, std::size_t item) {
  const std::size_t first = page.first_link(item);
  return first < page.end_link(item) && page.link_node(first) == item ? first + 1 : first;
}

// The number of the first link that leads to a page (no script call, no anchor on the same page, no
// mail address) and passes the caller's address patterns.
std::optional<std::size_t> pick_best_link(const detail::TreeIndex& page, std::size_t item,
                                          const std::vector<std::string>& includes,
                                          const std::vector<std::string>& excludes) {
  for (std::size_t l = first_link_below(page, item), end = page.end_link(item); l < end; ++l) {
    const std::string_view href = page.href(l);
    const std::string_view trimmed = text::trim_view(href);
    if (trimmed.empty() || trimmed.starts_with("javascript:") || trimmed.starts_with("#") ||
        trimmed.starts_with("mailto:")) {
      continue;
    }
    if (contains_any(href, excludes)) continue;
    if (!includes.empty() && !contains_any(href, includes)) continue;
    return l;
  }
  return std::nullopt;
}

// A dated element that holds another dated element is a wrapper (a whole list, a table) rather than
// an entry. The candidates come in document order, so an element holds another candidate exactly
// when the next candidate lies below it.
std::vector<RawCandidate> filter_leaves(const detail::TreeIndex& page,
                                        std::vector<RawCandidate> raw) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    const bool wraps = k + 1 < raw.size() && raw[k + 1].index < page.subtree_end(raw[k].index);
    if (wraps) continue;
    if (kept != k) raw[kept] = std::move(raw[k]);
    ++kept;
  }
  raw.resize(kept);
  return raw;
}

// The item tags as the page's tag numbers; a tag no element of the page has is left out.
std::vector<std::uint16_t> tag_numbers(const detail::HtmlDocument& document,
                                       const std::vector<std::string>& item_tags) {
  std::vector<std::uint16_t> numbers;
  for (const std::string& t : item_tags) {
    const std::uint16_t tag = document.find_tag(text::ascii_lower(t));
    if (tag != detail::HtmlDocument::NONE_TAG) numbers.push_back(tag);
  }
  return numbers;
}

}  // namespace

const std::vector<std::string>& default_item_tags() {
  static const std::vector<std::string> tags{"li", "tr", "dd", "div", "article"};
  return tags;
}

std::vector<HtmlCandidate> extract_candidates(std::string_view html_text, std::string_view base_url,
                                              const std::vector<std::string>& item_tags,
                                              const std::vector<std::string>& url_includes,
                                              const std::vector<std::string>& url_excludes,
                                              int max_items, const std::atomic<bool>* cancel) {
  std::vector<HtmlCandidate> out;
  if (max_items <= 0) return out;
  if (cancel != nullptr && cancel->load()) throw detail::WalkCancelled();
  std::optional<detail::HtmlTree> tree;
  try {
    tree.emplace(html_text, cancel);
  } catch (const detail::WalkCancelled&) {
    throw;
  } catch (const std::exception& e) {
    log::get_logger("html_source")->error("HTMLパース失敗: {}", e.what());
    return out;
  }
  const detail::TreeIndex page(tree->document(), cancel);
  const std::vector<std::uint16_t> tags = tag_numbers(tree->document(), item_tags);

  constexpr std::size_t CANCEL_CHECK_EVERY = 1024;
  std::vector<RawCandidate> raw;
  for (std::size_t i = 1; i < page.size(); ++i) {
    if (cancel != nullptr && i % CANCEL_CHECK_EVERY == 0 && cancel->load()) {
      throw detail::WalkCancelled();
    }
    if (!page.is_element(i) || std::find(tags.begin(), tags.end(), page.tag(i)) == tags.end()) {
      continue;
    }
    const std::size_t chars = page.text_chars(i);
    if (chars < MIN_ITEM_CHARS || chars > MAX_ITEM_CHARS) continue;
    if (first_link_below(page, i) == page.end_link(i)) continue;
    std::string date = normalize_date(page.text(i));
    if (date.empty()) continue;
    raw.push_back({i, std::move(date)});
  }

  std::unordered_set<std::string> seen_urls;
  for (RawCandidate& c : filter_leaves(page, std::move(raw))) {
    const auto link = pick_best_link(page, c.index, url_includes, url_excludes);
    if (!link) continue;
    std::string url = make_absolute_url(page.href(*link), base_url);
    if (seen_urls.count(url)) continue;
    std::string text = page.text(c.index);
    std::string title = text::trim(page.text(page.link_node(*link)));
    if (title.empty() || text::cp_length(title) < MIN_LINK_TITLE_CHARS) title = strip_meta(text);
    if (title.empty()) continue;
    seen_urls.insert(url);
    out.push_back({std::move(title), std::move(url), std::move(c.date), std::move(text)});
    if (out.size() >= static_cast<std::size_t>(max_items)) break;
  }
  return out;
}

}  // namespace norta::sources
