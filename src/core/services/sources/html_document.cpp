/*
 * Maps tag names to numbers and builds an HtmlDocument from page text. Known names are found in a
 * fixed open-addressing table built once; TreeBuilder::tag_number gives each other distinct name
 * the next number past TAG_KNOWN_COUNT and records it in other_tags_. The constructor normalizes
 * line breaks, reserves space and runs the TreeBuilder, and the accessors read its flat node,
 * attribute and text arrays.
 */
#include "services/sources/html_document.h"

#include <algorithm>
#include <array>
#include <string>

#include "services/sources/html_build.h"

namespace norta::sources::detail {

namespace {

// Open addressing over the known names; a page names a tag for every element, so the lookup
// must cost no more than hashing the name.
class KnownTags final {
 public:
  KnownTags() {
    slots_.fill(HtmlDocument::NONE_TAG);
    for (std::uint16_t t = 0; t < TAG_KNOWN_COUNT; ++t) {
      // Linear probing: a name whose slot is taken moves to the next one, wrapping at 512.
      std::size_t s = hash(KNOWN_NAMES[t]) & MASK;
      while (slots_[s] != HtmlDocument::NONE_TAG) s = (s + 1) & MASK;
      slots_[s] = t;
    }
  }
  std::uint16_t find(std::string_view name) const {
    // The search ends only at the name or an empty slot, so the table must keep at least one slot
    // empty.
    for (std::size_t s = hash(name) & MASK;; s = (s + 1) & MASK) {
      const std::uint16_t t = slots_[s];
      if (t == HtmlDocument::NONE_TAG || KNOWN_NAMES[t] == name) return t;
    }
  }

 private:
  static constexpr std::size_t MASK = 511;
  // FNV-1a over the bytes, with the high bits folded down, since only the low nine bits pick the
  // slot.
  static std::size_t hash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h ^ (h >> 15);
  }
  std::array<std::uint16_t, MASK + 1> slots_{};
};

const KnownTags& known_tags() {
  static const KnownTags tags;
  return tags;
}

}  // namespace

std::uint16_t TreeBuilder::tag_number(std::string_view name) {
  const std::uint16_t t = known_tags().find(name);
  if (t != HtmlDocument::NONE_TAG) return t;
  // A repeated unknown name keeps its first number, looked up in other_numbers_.
  auto it = other_numbers_.find(std::string(name));
  if (it != other_numbers_.end()) return it->second;
  const auto number = static_cast<std::uint16_t>(TAG_KNOWN_COUNT + doc_.other_tags_.size());
  // Numbers are 16 bits and 0xFFFF means no tag, so a page with that many distinct names is
  // refused.
  if (number == HtmlDocument::NONE_TAG) throw PageRefused(PAGE_TOO_DEEP_ERROR);
  doc_.other_tags_.emplace_back(name);
  other_numbers_.emplace(std::string(name), number);
  return number;
}

HtmlDocument::HtmlDocument(std::string_view html, const std::atomic<bool>* cancel) {
  // Every tag gives at most one element and one text node in most pages; reserving for that
  // avoids copying the node array as it grows.
  const auto tags = static_cast<std::size_t>(std::count(html.begin(), html.end(), '<'));
  // Example: a page with 100 '<' reserves 216 nodes.
  nodes_.reserve(2 * tags + 16);
  std::string normalized;
  if (html.find('\r') != std::string_view::npos) {
    // Line breaks are normalized before tokenizing: CR LF and a lone CR both become LF.
    normalized.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
      if (html[i] == '\r') {
        normalized += '\n';
        if (i + 1 < html.size() && html[i + 1] == '\n') ++i;
      } else {
        normalized += html[i];
      }
    }
    // html now points into normalized, which outlives the builder's run. Example: "a\r\nb\rc"
    // becomes "a\nb\nc".
    html = normalized;
  }
  TreeBuilder builder(*this, html, cancel);
  builder.run();
}

bool HtmlDocument::attribute(std::uint32_t i, std::string_view name,
                             std::string_view& value) const {
  const Node& e = nodes_[i];
  if (e.kind != NodeKind::ELEMENT) return false;
  const std::string_view buf = buffer_;
  // Scans the element's own slice of attributes_; the first attribute with that exact name wins.
  for (std::uint32_t k = 0; k < e.count; ++k) {
    const Attribute& a = attributes_[e.first + k];
    if (buf.substr(a.name_first, a.name_size) == name) {
      value = buf.substr(a.value_first, a.value_size);
      return true;
    }
  }
  return false;
}

std::string_view HtmlDocument::tag_name(std::uint16_t tag) const {
  if (tag < TAG_KNOWN_COUNT) return KNOWN_NAMES[tag];
  return other_tags_[tag - TAG_KNOWN_COUNT];
}

std::uint16_t HtmlDocument::find_tag(std::string_view lower_name) const {
  const std::uint16_t t = known_tags().find(lower_name);
  if (t != NONE_TAG) return t;
  // Page-specific names are searched in order, as there are few of them.
  for (std::size_t i = 0; i < other_tags_.size(); ++i) {
    if (other_tags_[i] == lower_name) return static_cast<std::uint16_t>(TAG_KNOWN_COUNT + i);
  }
  return NONE_TAG;
}

std::size_t HtmlDocument::bytes_held() const {
  // Counts capacity, not size, so reserved and unused space is included.
  return nodes_.capacity() * sizeof(Node) + attributes_.capacity() * sizeof(Attribute) +
         buffer_.capacity();
}

}  // namespace norta::sources::detail
