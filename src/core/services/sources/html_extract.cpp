#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "log/logging.h"
#include "services/sources/html_source.h"
#include "services/sources/html_tree.h"
#include "text/utf8.h"

namespace norta::sources {

namespace {

constexpr std::size_t MIN_ITEM_CHARS = 6;
constexpr std::size_t MAX_ITEM_CHARS = 300;
constexpr std::size_t MIN_LINK_TITLE_CHARS = 4;

struct RawCandidate {
  const GumboNode* node;
  std::string text;
  std::string date;
};

bool contains_any(std::string_view text, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [text](const std::string& p) {
    return text.find(p) != std::string_view::npos;
  });
}

bool has_link(const GumboNode* node) {
  const auto elements = detail::descendant_elements(node);
  return std::any_of(elements.begin(), elements.end(), [](const GumboNode* e) {
    return detail::is_tag(e, GUMBO_TAG_A) && detail::attribute(e, "href") != nullptr;
  });
}

// _pick_best_link: the first link that leads to a page (no script call, no anchor on the same
// page, no mail address) and passes the caller's address patterns.
const GumboNode* pick_best_link(const GumboNode* item, const std::vector<std::string>& includes,
                                const std::vector<std::string>& excludes) {
  for (const GumboNode* e : detail::descendant_elements(item)) {
    if (!detail::is_tag(e, GUMBO_TAG_A)) continue;
    const char* href = detail::attribute(e, "href");
    if (!href) continue;
    const std::string trimmed = text::trim(href);
    if (trimmed.empty() || trimmed.starts_with("javascript:") || trimmed.starts_with("#") ||
        trimmed.starts_with("mailto:")) {
      continue;
    }
    if (contains_any(href, excludes)) continue;
    if (!includes.empty() && !contains_any(href, includes)) continue;
    return e;
  }
  return nullptr;
}

// _filter_leaves: a dated element that holds another dated element is a wrapper (a whole list,
// a table) rather than an entry.
std::vector<RawCandidate> filter_leaves(std::vector<RawCandidate> raw) {
  std::unordered_set<const GumboNode*> candidates;
  for (const auto& c : raw) candidates.insert(c.node);
  std::unordered_set<const GumboNode*> ancestors;
  for (const auto& c : raw) {
    for (const GumboNode* p = c.node->parent; p; p = p->parent) {
      if (candidates.count(p) && !ancestors.insert(p).second) break;  // the rest is marked
    }
  }
  std::erase_if(raw, [&](const RawCandidate& c) { return ancestors.count(c.node) > 0; });
  return raw;
}

struct TagSet {
  std::vector<std::string> names;
  bool contains(const GumboNode* node) const {
    const std::string name = detail::tag_name(node);
    return std::find(names.begin(), names.end(), name) != names.end();
  }
};

}  // namespace

const std::vector<std::string>& default_item_tags() {
  static const std::vector<std::string> tags{"li", "tr", "dd", "div", "article"};
  return tags;
}

std::vector<HtmlCandidate> extract_candidates(std::string_view html_text, std::string_view base_url,
                                              const std::vector<std::string>& item_tags,
                                              const std::vector<std::string>& url_includes,
                                              const std::vector<std::string>& url_excludes,
                                              int max_items) {
  std::vector<HtmlCandidate> out;
  if (max_items <= 0) return out;
  std::optional<detail::HtmlTree> tree;
  try {
    tree.emplace(html_text);
  } catch (const std::exception& e) {
    log::get_logger("html_source")->error("HTMLパース失敗: {}", e.what());
    return out;
  }

  TagSet tags;
  for (const std::string& t : item_tags) {
    std::string lower = t;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    tags.names.push_back(lower);
  }

  std::vector<RawCandidate> raw;
  for (const GumboNode* e : detail::descendant_elements(tree->root())) {
    if (!tags.contains(e)) continue;
    auto text = detail::text_content(e, " ", MAX_ITEM_CHARS);
    if (!text || text::cp_length(*text) < MIN_ITEM_CHARS) continue;
    if (!has_link(e)) continue;
    std::string date = normalize_date(*text);
    if (date.empty()) continue;
    raw.push_back({e, std::move(*text), std::move(date)});
  }

  std::unordered_set<std::string> seen_urls;
  for (RawCandidate& c : filter_leaves(std::move(raw))) {
    const GumboNode* link = pick_best_link(c.node, url_includes, url_excludes);
    if (!link) continue;
    std::string url = make_absolute_url(detail::attribute(link, "href"), base_url);
    if (seen_urls.count(url)) continue;
    std::string title = text::trim(detail::text_content(link));
    if (title.empty() || text::cp_length(title) < MIN_LINK_TITLE_CHARS) title = strip_meta(c.text);
    if (title.empty()) continue;
    seen_urls.insert(url);
    out.push_back({std::move(title), std::move(url), std::move(c.date), std::move(c.text)});
    if (out.size() >= static_cast<std::size_t>(max_items)) break;
  }
  return out;
}

}  // namespace norta::sources
