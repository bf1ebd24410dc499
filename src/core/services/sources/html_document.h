#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A compact HTML parser for the list readers: a tokenizer and a tree builder that follow the
// HTML tree construction rules as browsers apply them (implied end tags, tables and foster
// parenting, reopened and misnested formatting elements), storing the whole page in a few flat
// arrays. Unlike a general-purpose parser it can be stopped while it runs, and a page it would
// nest pathologically deep is refused instead of built.
namespace norta::sources::detail {

// The elements the tree rules treat by name. Other names get numbers past TAG_KNOWN_COUNT,
// one per distinct name in a page.
enum Tag : std::uint16_t {
#define NORTA_HTML_TAG(id, name) TAG_##id,
#include "services/sources/html_tags.inc"
#undef NORTA_HTML_TAG
  TAG_KNOWN_COUNT
};

enum class NodeKind : std::uint8_t { DOCUMENT, ELEMENT, TEXT, COMMENT };
enum class Namespace : std::uint8_t { HTML, SVG, MATHML };

class HtmlDocument final {
 public:
  static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
  struct Node {
    std::uint32_t parent = NONE;
    std::uint32_t first_child = NONE;
    std::uint32_t last_child = NONE;
    std::uint32_t next_sibling = NONE;
    std::uint32_t prev_sibling = NONE;
    // A text node's text, or an element's attributes (first index and count).
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint16_t tag = 0;
    NodeKind kind = NodeKind::DOCUMENT;
    Namespace ns = Namespace::HTML;
  };

  // Parses `html` (UTF-8). Throws PageRefused when the page nests deeper than MAX_PARSE_NESTING
  // below its body, WalkCancelled once `cancel` is set.
  explicit HtmlDocument(std::string_view html, const std::atomic<bool>* cancel = nullptr);

  static constexpr std::uint32_t ROOT = 0;
  std::size_t node_count() const { return nodes_.size(); }
  const Node& node(std::uint32_t i) const { return nodes_[i]; }
  std::string_view text(std::uint32_t i) const {
    return std::string_view(buffer_).substr(nodes_[i].first, nodes_[i].count);
  }
  // The value of attribute `name` (lower case) of element i; has_value false when it has none.
  bool attribute(std::uint32_t i, std::string_view name, std::string_view& value) const;
  // The lower-case name of a tag number.
  std::string_view tag_name(std::uint16_t tag) const;
  // The number of a lower-case tag name in this page; NONE_TAG when no element of the page
  // has it.
  static constexpr std::uint16_t NONE_TAG = 0xFFFF;
  std::uint16_t find_tag(std::string_view lower_name) const;

  // Bytes held, for the memory figures of the benchmarks.
  std::size_t bytes_held() const;

 private:
  friend class TreeBuilder;
  struct Attribute {
    std::uint32_t name_first, name_size, value_first, value_size;
  };
  std::vector<Node> nodes_;
  std::vector<Attribute> attributes_;
  std::string buffer_;
  std::vector<std::string> other_tags_;  // names of tag numbers TAG_KNOWN_COUNT and up
};

}  // namespace norta::sources::detail
