#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <stdexcept>

#include "services/sources/html_document.h"

// A parsed HTML page and the walks over it that the list readers share. Every walk is iterative:
// a page may nest elements deeper than a thread's stack would allow recursion.
namespace norta::sources::detail {

// A page too large or nested too deeply to be given to the parser; what() is the error text.
class PageRefused final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A walk over a parsed page that was ended because the update was cancelled.
class WalkCancelled final : public std::runtime_error {
 public:
  WalkCancelled() : std::runtime_error("cancelled") {}
};

class HtmlTree final {
 public:
  // Parses leniently, as browsers do. Throws PageRefused for a page over MAX_PARSE_BYTES or one
  // that nests deeper than MAX_PARSE_NESTING, WalkCancelled once `cancel` is set.
  explicit HtmlTree(std::string_view html, const std::atomic<bool>* cancel = nullptr);

  const HtmlDocument& document() const { return document_; }

 private:
  HtmlDocument document_;
};

// One pass over a parsed page that answers, for any element, its text content, its length and
// the links below it without walking the element again: the nodes are numbered in document
// order, so the nodes below an element, its text pieces and its links are each one contiguous
// run. Text inside script, style, template and ruby annotations is never page text, wherever
// the element asked about stands.
class TreeIndex final {
 public:
  // Checks `cancel` while it walks and throws WalkCancelled once it is set.
  explicit TreeIndex(const HtmlDocument& document, const std::atomic<bool>* cancel = nullptr);

  std::size_t size() const { return nodes_.size(); }
  const HtmlDocument& document() const { return document_; }
  bool is_element(std::size_t i) const {
    return document_.node(nodes_[i]).kind == NodeKind::ELEMENT;
  }
  // The tag number of element i (see HtmlDocument::find_tag).
  std::uint16_t tag(std::size_t i) const { return document_.node(nodes_[i]).tag; }
  // The href of link l's element.
  std::string_view href(std::size_t link) const;
  // The number of the element above node i; NO_NODE for the root.
  std::size_t parent(std::size_t i) const {
    return parents_[i] == HtmlDocument::NONE ? NO_NODE : parents_[i];
  }
  static constexpr std::size_t NO_NODE = static_cast<std::size_t>(-1);
  // One past the last node below node i.
  std::size_t subtree_end(std::size_t i) const { return subtree_end_[i]; }

  // The text content of node i and its length in characters, pieces joined by `separator`.
  std::string text(std::size_t i, std::string_view separator = " ") const;
  std::size_t text_chars(std::size_t i, std::size_t separator_chars = 1) const;

  // The visible text pieces below node i, as a run [first, last) of piece numbers.
  std::size_t first_piece(std::size_t i) const { return pieces_before_[i]; }
  std::size_t end_piece(std::size_t i) const { return pieces_before_[subtree_end_[i]]; }
  std::size_t piece_count() const { return pieces_.size(); }
  std::string_view piece(std::size_t p) const {
    return document_.text(nodes_[piece_nodes_[p]]).substr(pieces_[p].offset, pieces_[p].size);
  }
  // The node that holds piece p.
  std::size_t piece_node(std::size_t p) const { return piece_nodes_[p]; }

  // The links (a elements with an href) below node i, in document order.
  std::size_t first_link(std::size_t i) const { return links_before_[i]; }
  std::size_t end_link(std::size_t i) const { return links_before_[subtree_end_[i]]; }
  std::size_t link_node(std::size_t l) const { return link_nodes_[l]; }

 private:
  const HtmlDocument& document_;
  std::vector<std::uint32_t> nodes_;  // document node numbers in document order
  std::vector<std::uint32_t> parents_;
  std::vector<std::uint32_t> subtree_end_;
  std::vector<std::uint32_t> pieces_before_;  // per node, and one more entry for the end
  std::vector<std::uint32_t> links_before_;
  struct Piece {
    std::uint32_t offset;  // the trimmed text within its node's text; never empty
    std::uint32_t size;
  };
  std::vector<Piece> pieces_;
  std::vector<std::uint32_t> piece_chars_before_;
  std::vector<std::uint32_t> piece_nodes_;
  std::vector<std::uint32_t> link_nodes_;
};

}  // namespace norta::sources::detail
