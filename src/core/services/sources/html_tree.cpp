/*
 * Parses a page only after checking its size, then indexes it in one iterative preorder walk that
 * uses an explicit stack. Each node is numbered as it is entered, so the nodes below node i are
 * the run [i, subtree_end_[i]). Per-node prefix counts of text pieces and links turn each such run
 * into a run of pieces and a run of links. Text below script, style, template, rt or rp is passed
 * down as hidden and yields no pieces. TreeIndex keeps a reference to the document, so the
 * document must outlive the index.
 */
#include "services/sources/html_tree.h"

#include "services/sources/html_prescan.h"
#include "text/utf8.h"

namespace norta::sources::detail {

// The size check sits in an immediately invoked lambda, so an oversized page throws before the
// HtmlDocument member is built from it.
HtmlTree::HtmlTree(std::string_view html, const std::atomic<bool>* cancel)
    : document_([&] {
        // The builder bounds the nesting itself, exactly as the tree grows; only the size is
        // checked before.
        if (html.size() > MAX_PARSE_BYTES) throw PageRefused(PAGE_TOO_LARGE_ERROR);
        return HtmlDocument(html, cancel);
      }()) {}

namespace {

// Whether text below an element of this kind is not page text.
bool hides_text(const HtmlDocument::Node& node) {
  if (node.kind != NodeKind::ELEMENT) return false;
  switch (node.tag) {
    case TAG_SCRIPT:
    case TAG_STYLE:
    case TAG_TEMPLATE:
    case TAG_RT:
    case TAG_RP:
      return true;
    default:
      return false;
  }
}

}  // namespace

TreeIndex::TreeIndex(const HtmlDocument& document, const std::atomic<bool>* cancel)
    : document_(document) {
  struct Frame {
    std::uint32_t node;
    // The node's own number in this index; node_ is its number in the document.
    std::uint32_t index;
    // A cursor over the children: it is advanced to the next sibling each time a child is entered.
    std::uint32_t next_child;
    bool hidden;  // text below is not page text
  };
  constexpr std::size_t CANCEL_CHECK_EVERY = 4096;
  const std::size_t count = document.node_count();
  nodes_.reserve(count);
  parents_.reserve(count);
  subtree_end_.reserve(count);
  // One entry per node plus the total pushed after the walk, so pieces_before_[subtree_end_[i]]
  // stays valid when a subtree runs to the last node.
  pieces_before_.reserve(count + 1);
  links_before_.reserve(count + 1);
  std::vector<Frame> stack;
  // Starts at 0, so entry p is the code-point length of pieces 0..p-1 and the vector has one entry
  // more than pieces_.
  piece_chars_before_.push_back(0);
  auto enter = [&](std::uint32_t id, std::uint32_t parent, bool hidden_above) {
    const auto i = static_cast<std::uint32_t>(nodes_.size());
    const HtmlDocument::Node& n = document.node(id);
    nodes_.push_back(id);
    parents_.push_back(parent);
    // Holds as the end for a leaf; it is overwritten when this node's frame is popped.
    subtree_end_.push_back(i + 1);
    pieces_before_.push_back(static_cast<std::uint32_t>(pieces_.size()));
    links_before_.push_back(static_cast<std::uint32_t>(link_nodes_.size()));
    if (n.kind == NodeKind::TEXT && !hidden_above) {
      const std::string_view whole = document.text(id);
      // A whitespace-only text node gives no piece; " Hi " would give offset 1 and size 2 within
      // the node's text.
      const std::string_view piece = text::trim_view(whole);
      if (!piece.empty()) {
        piece_chars_before_.push_back(piece_chars_before_.back() +
                                      static_cast<std::uint32_t>(text::cp_length(piece)));
        pieces_.push_back({static_cast<std::uint32_t>(piece.data() - whole.data()),
                           static_cast<std::uint32_t>(piece.size())});
        piece_nodes_.push_back(i);
      }
    }
    std::string_view href;
    if (n.kind == NodeKind::ELEMENT && n.tag == TAG_A && document.attribute(id, "href", href)) {
      link_nodes_.push_back(i);
    }
    // The hidden flag is inherited, so a single script ancestor hides text at any depth below it.
    stack.push_back({id, i, n.first_child, hidden_above || hides_text(n)});
  };
  enter(HtmlDocument::ROOT, HtmlDocument::NONE, false);
  std::size_t steps = 0;
  while (!stack.empty()) {
    if (cancel != nullptr && ++steps % CANCEL_CHECK_EVERY == 0 && cancel->load()) {
      throw WalkCancelled();
    }
    Frame& top = stack.back();
    if (top.next_child != HtmlDocument::NONE) {
      const std::uint32_t child = top.next_child;
      top.next_child = document.node(child).next_sibling;
      enter(child, top.index, top.hidden);
    } else {
      // Every child has been entered by now, so the current size is one past the last node of this
      // subtree.
      subtree_end_[top.index] = static_cast<std::uint32_t>(nodes_.size());
      stack.pop_back();
    }
  }
  pieces_before_.push_back(static_cast<std::uint32_t>(pieces_.size()));
  links_before_.push_back(static_cast<std::uint32_t>(link_nodes_.size()));
}

std::string_view TreeIndex::href(std::size_t link) const {
  std::string_view value;
  document_.attribute(nodes_[link_nodes_[link]], "href", value);
  return value;
}

std::string TreeIndex::text(std::size_t i, std::string_view separator) const {
  std::string out;
  // The separator goes only between pieces; a node with no pieces gives an empty string.
  for (std::size_t p = first_piece(i), end = end_piece(i); p < end; ++p) {
    if (!out.empty()) out += separator;
    out += piece(p);
  }
  return out;
}

std::size_t TreeIndex::text_chars(std::size_t i, std::size_t separator_chars) const {
  const std::size_t first = first_piece(i);
  const std::size_t end = end_piece(i);
  if (first == end) return 0;
  // For pieces of lengths 3, 5 and 2 the prefix sums are 0, 3, 8, 10, so all three pieces give 10
  // + 2 * 1 = 12, the length of text(i, " ").
  return piece_chars_before_[end] - piece_chars_before_[first] +
         (end - first - 1) * separator_chars;
}

}  // namespace norta::sources::detail
