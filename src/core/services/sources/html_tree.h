#pragma once
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <stdexcept>

#include <gumbo.h>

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
  // Parses leniently, as browsers do. Throws PageRefused for a page that page_refusal() refuses,
  // std::runtime_error when the parser gives no tree.
  explicit HtmlTree(std::string_view html);
  ~HtmlTree();
  HtmlTree(const HtmlTree&) = delete;
  HtmlTree& operator=(const HtmlTree&) = delete;

  const GumboNode* root() const { return output_->document; }

 private:
  std::string html_;  // the parser's nodes point into this text
  GumboOutput* output_ = nullptr;
};

// The children of a document, element or template node; empty for the others.
const GumboVector* children_of(const GumboNode* node);

bool is_element(const GumboNode* node);  // element or template
bool is_tag(const GumboNode* node, GumboTag tag);

// The lower-case tag name of an element, also of one the parser does not know.
std::string tag_name(const GumboNode* node);

// The value of attribute `name`, or null when the element has none.
const char* attribute(const GumboNode* node, const char* name);

// Every element below `node` (not `node` itself) in document order.
std::vector<const GumboNode*> descendant_elements(const GumboNode* node);

// Every node below `node` (elements, text, comments ...) in document order.
std::vector<const GumboNode*> descendant_nodes(const GumboNode* node);

// Whether text below an element of this kind is not page text (script, style, template, rt, rp).
bool hides_text(const GumboNode* node);

// The text content of `node`: its text pieces in document order, leaving out comments and what
// hides_text() hides, each trimmed of white space (U+3000 included), empty ones dropped, joined
// by `separator`. With `max_chars`, no value once the result would exceed that many characters.
std::optional<std::string> text_content(const GumboNode* node, std::string_view separator,
                                        std::optional<std::size_t> max_chars);
std::string text_content(const GumboNode* node, std::string_view separator = " ");

// One pass over a parsed page that answers, for any element, its text content, its length and
// the links below it without walking the element again: the nodes are numbered in document
// order, so the nodes below an element, its text pieces and its links are each one contiguous
// run. Text inside script, style, template and ruby annotations is never page text, wherever
// the element asked about stands.
class TreeIndex final {
 public:
  // Checks `cancel` while it walks and throws WalkCancelled once it is set.
  explicit TreeIndex(const GumboNode* root, const std::atomic<bool>* cancel = nullptr);

  std::size_t size() const { return nodes_.size(); }
  const GumboNode* node(std::size_t i) const { return nodes_[i]; }
  // The number of the element above node i; NO_NODE for the root.
  std::size_t parent(std::size_t i) const { return parents_[i]; }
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
  std::string_view piece(std::size_t p) const { return pieces_[p]; }
  // The node that holds piece p.
  std::size_t piece_node(std::size_t p) const { return piece_nodes_[p]; }

  // The links (a elements with an href) below node i, in document order.
  std::size_t first_link(std::size_t i) const { return links_before_[i]; }
  std::size_t end_link(std::size_t i) const { return links_before_[subtree_end_[i]]; }
  std::size_t link_node(std::size_t l) const { return link_nodes_[l]; }

 private:
  std::vector<const GumboNode*> nodes_;
  std::vector<std::size_t> parents_;
  std::vector<std::size_t> subtree_end_;
  std::vector<std::size_t> pieces_before_;  // per node, and one more entry for the end
  std::vector<std::size_t> links_before_;
  std::vector<std::string> pieces_;  // trimmed, never empty
  std::vector<std::size_t> piece_chars_before_;
  std::vector<std::size_t> piece_nodes_;
  std::vector<std::size_t> link_nodes_;
};

}  // namespace norta::sources::detail
