#include "services/matcher.h"

#include <algorithm>

#include <unicode/normalizer2.h>

#include "text/utf8.h"

namespace norta::services {

namespace detail {
std::string normalize(std::string_view text) {
  if (text.empty()) return {};
  return text::nfkc_lower(text);
}

std::vector<std::string> match_against(const std::vector<db::Keyword>& keywords,
                                       std::string_view title, std::string_view summary,
                                       std::string_view category) {
  // The line feeds keep a keyword from hitting across the end of one field and the start of
  // the next.
  std::string joined;
  joined.reserve(title.size() + summary.size() + category.size() + 2);
  joined.append(title).append("\n").append(summary).append("\n").append(category);
  const std::string item_text = normalize(joined);

  std::vector<std::string> hits;
  for (const db::Keyword& keyword : keywords) {
    if (keyword.enabled == 0) continue;
    const std::string needle = normalize(keyword.text);
    if (needle.empty()) continue;
    if (item_text.find(needle) == std::string::npos) continue;
    if (std::find(hits.begin(), hits.end(), keyword.text) == hits.end()) {
      hits.push_back(keyword.text);
    }
  }
  return hits;
}

}  // namespace detail

namespace {

// A text normalised piece by piece, remembering which code points of the original each piece
// came from. The pieces are cut where NFKC has a boundary, so their normalised forms joined are
// the normal form of the whole text.
struct NormalizedText {
  std::string text;
  std::vector<std::size_t> piece_start;  // byte offset of each piece in `text`
  std::vector<TextSpan> piece_source;    // the original code points of each piece
};

NormalizedText normalize_in_pieces(std::string_view original) {
  NormalizedText out;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  const std::u32string cps = text::to_u32(original);
  for (std::size_t i = 0; i < cps.size();) {
    std::size_t j = i + 1;
    while (j < cps.size() && U_SUCCESS(status) &&
           !nfkc->hasBoundaryBefore(static_cast<UChar32>(cps[j]))) {
      ++j;
    }
    const std::string piece = detail::normalize(text::to_utf8(cps.substr(i, j - i)));
    if (!piece.empty()) {
      out.piece_start.push_back(out.text.size());
      out.piece_source.push_back({i, j});
      out.text += piece;
    }
    i = j;
  }
  return out;
}

// The piece holding byte `offset` of the normalised text.
std::size_t piece_at(const NormalizedText& n, std::size_t offset) {
  const auto it = std::upper_bound(n.piece_start.begin(), n.piece_start.end(), offset);
  return static_cast<std::size_t>(it - n.piece_start.begin()) - 1;
}

}  // namespace

std::vector<TextSpan> hit_spans(std::string_view text, const std::vector<std::string>& keywords) {
  std::vector<TextSpan> spans;
  if (text.empty()) return spans;
  const NormalizedText n = normalize_in_pieces(text);
  for (const std::string& keyword : keywords) {
    const std::string needle = detail::normalize(keyword);
    if (needle.empty()) continue;
    // A needle begins with a lead byte, so it is only ever found at a character's start.
    for (std::size_t at = n.text.find(needle); at != std::string::npos;
         at = n.text.find(needle, at + 1)) {
      const std::size_t first = piece_at(n, at);
      const std::size_t last = piece_at(n, at + needle.size() - 1);
      spans.push_back({n.piece_source[first].begin, n.piece_source[last].end});
    }
  }
  std::sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  std::vector<TextSpan> merged;
  for (const TextSpan& s : spans) {
    if (!merged.empty() && s.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, s.end);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

std::vector<std::string> split_hit_keywords(std::string_view stored) {
  std::vector<std::string> out;
  const std::string_view sep = HIT_SEPARATOR;
  while (true) {
    const std::size_t at = stored.find(sep);
    const std::string_view part = stored.substr(0, at);
    if (!part.empty()) out.emplace_back(part);
    if (at == std::string_view::npos) break;
    stored.remove_prefix(at + sep.size());
  }
  return out;
}

std::vector<std::string> match_keywords(const db::Store& store, std::string_view title,
                                        std::string_view summary, std::string_view /*source*/,
                                        std::string_view category) {
  return detail::match_against(db::fetch_keywords(store), title, summary, category);
}

}  // namespace norta::services
