#include "services/matcher.h"

#include <algorithm>

#include "text/utf8.h"

namespace norta::services {

namespace detail {
std::string _normalize(std::string_view text) {
  if (text.empty()) return {};
  return text::nfkc_lower(text);
}

std::vector<std::string> _match_against(const std::vector<db::Keyword>& keywords,
                                        std::string_view title, std::string_view summary,
                                        std::string_view category) {
  // The line feeds keep a keyword from hitting across the end of one field and the start of
  // the next.
  std::string joined;
  joined.reserve(title.size() + summary.size() + category.size() + 2);
  joined.append(title).append("\n").append(summary).append("\n").append(category);
  const std::string item_text = _normalize(joined);

  std::vector<std::string> hits;
  for (const db::Keyword& keyword : keywords) {
    if (keyword.enabled == 0) continue;
    const std::string needle = _normalize(keyword.text);
    if (needle.empty()) continue;
    if (item_text.find(needle) == std::string::npos) continue;
    if (std::find(hits.begin(), hits.end(), keyword.text) == hits.end()) {
      hits.push_back(keyword.text);
    }
  }
  return hits;
}

}  // namespace detail

std::vector<std::string> match_keywords(const db::Store& store, std::string_view title,
                                        std::string_view summary, std::string_view /*source*/,
                                        std::string_view category) {
  return detail::_match_against(db::fetch_keywords(store), title, summary, category);
}

}  // namespace norta::services
