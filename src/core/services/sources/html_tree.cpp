#include "services/sources/html_tree.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "services/sources/html_prescan.h"
#include "text/utf8.h"

namespace norta::sources::detail {

HtmlTree::HtmlTree(std::string_view html) : html_(html) {
  if (std::string refusal = page_refusal(html_); !refusal.empty()) throw PageRefused(refusal);
  GumboOptions options = kGumboDefaultOptions;
  // Parse errors are not used, and the parser copies its whole stack of open elements into
  // each one it records: unlimited, that costs memory quadratic in the nesting depth.
  options.max_errors = 0;
  output_ = gumbo_parse_with_options(&options, html_.data(), html_.size());
  if (!output_ || !output_->document) {
    if (output_) gumbo_destroy_output(&kGumboDefaultOptions, output_);
    throw std::runtime_error("the HTML parser returned no document");
  }
}

HtmlTree::~HtmlTree() {
  gumbo_destroy_output(&kGumboDefaultOptions, output_);
}

const GumboVector* children_of(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool is_tag(const GumboNode* node, GumboTag tag) {
  return is_element(node) && node->v.element.tag == tag;
}

std::string tag_name(const GumboNode* node) {
  if (!is_element(node)) return {};
  const GumboElement& e = node->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data ? piece.data : "", piece.data ? piece.length : 0);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

const char* attribute(const GumboNode* node, const char* name) {
  if (!is_element(node)) return nullptr;
  const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
  return a ? a->value : nullptr;
}

namespace {

// Calls visit(node) for every node below `root` in document order; visit returns whether to
// descend into the node.
template <class Visit>
void walk_below(const GumboNode* root, Visit&& visit) {
  std::vector<const GumboNode*> stack;
  auto push_children = [&stack](const GumboNode* node) {
    const GumboVector* kids = children_of(node);
    if (!kids) return;
    for (unsigned i = kids->length; i-- > 0;) {
      stack.push_back(static_cast<const GumboNode*>(kids->data[i]));
    }
  };
  push_children(root);
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (visit(node)) push_children(node);
  }
}

}  // namespace

std::vector<const GumboNode*> descendant_elements(const GumboNode* node) {
  std::vector<const GumboNode*> out;
  walk_below(node, [&out](const GumboNode* n) {
    if (!is_element(n)) return false;
    out.push_back(n);
    return true;
  });
  return out;
}

std::vector<const GumboNode*> descendant_nodes(const GumboNode* node) {
  std::vector<const GumboNode*> out;
  walk_below(node, [&out](const GumboNode* n) {
    out.push_back(n);
    return true;
  });
  return out;
}

bool hides_text(const GumboNode* node) {
  if (!is_element(node)) return false;
  switch (node->v.element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_RT:
    case GUMBO_TAG_RP:
      return true;
    default:
      return node->type == GUMBO_NODE_TEMPLATE;
  }
}

std::optional<std::string> text_content(const GumboNode* node, std::string_view separator,
                                        std::optional<std::size_t> max_chars) {
  std::string out;
  std::size_t chars = 0;
  const std::size_t separator_chars = text::cp_length(separator);
  bool too_long = false;
  walk_below(node, [&](const GumboNode* n) {
    if (too_long) return false;
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA) {
      const std::string piece = text::trim(n->v.text.text);
      if (piece.empty()) return false;
      if (!out.empty()) {
        out += separator;
        chars += separator_chars;
      }
      out += piece;
      chars += text::cp_length(piece);
      if (max_chars && chars > *max_chars) too_long = true;
      return false;
    }
    return is_element(n) && !hides_text(n);
  });
  if (too_long) return std::nullopt;
  return out;
}

std::string text_content(const GumboNode* node, std::string_view separator) {
  return *text_content(node, separator, std::nullopt);
}

TreeIndex::TreeIndex(const GumboNode* root, const std::atomic<bool>* cancel) {
  struct Frame {
    const GumboNode* node;
    std::size_t index;
    unsigned next_child;
    bool hidden;  // text below is not page text
  };
  constexpr std::size_t CANCEL_CHECK_EVERY = 4096;
  std::vector<Frame> stack;
  piece_chars_before_.push_back(0);
  auto enter = [&](const GumboNode* n, std::size_t parent, bool hidden_above) {
    const std::size_t i = nodes_.size();
    nodes_.push_back(n);
    parents_.push_back(parent);
    subtree_end_.push_back(i + 1);
    pieces_before_.push_back(pieces_.size());
    links_before_.push_back(link_nodes_.size());
    if ((n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA) && !hidden_above) {
      std::string piece = text::trim(n->v.text.text);
      if (!piece.empty()) {
        piece_chars_before_.push_back(piece_chars_before_.back() + text::cp_length(piece));
        pieces_.push_back(std::move(piece));
        piece_nodes_.push_back(i);
      }
    }
    if (is_tag(n, GUMBO_TAG_A) && attribute(n, "href") != nullptr) link_nodes_.push_back(i);
    stack.push_back({n, i, 0, hidden_above || hides_text(n)});
  };
  enter(root, NO_NODE, false);
  std::size_t steps = 0;
  while (!stack.empty()) {
    if (cancel != nullptr && ++steps % CANCEL_CHECK_EVERY == 0 && cancel->load()) {
      throw WalkCancelled();
    }
    Frame& top = stack.back();
    const GumboVector* kids = children_of(top.node);
    if (kids != nullptr && top.next_child < kids->length) {
      const auto* child = static_cast<const GumboNode*>(kids->data[top.next_child++]);
      enter(child, top.index, top.hidden);
    } else {
      subtree_end_[top.index] = nodes_.size();
      stack.pop_back();
    }
  }
  pieces_before_.push_back(pieces_.size());
  links_before_.push_back(link_nodes_.size());
}

std::string TreeIndex::text(std::size_t i, std::string_view separator) const {
  std::string out;
  for (std::size_t p = first_piece(i), end = end_piece(i); p < end; ++p) {
    if (!out.empty()) out += separator;
    out += pieces_[p];
  }
  return out;
}

std::size_t TreeIndex::text_chars(std::size_t i, std::size_t separator_chars) const {
  const std::size_t first = first_piece(i);
  const std::size_t end = end_piece(i);
  if (first == end) return 0;
  return piece_chars_before_[end] - piece_chars_before_[first] +
         (end - first - 1) * separator_chars;
}

}  // namespace norta::sources::detail
