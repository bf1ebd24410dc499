#include "services/sources/html_tree.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "text/utf8.h"

namespace norta::sources::detail {

HtmlTree::HtmlTree(std::string_view html) : html_(html) {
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

}  // namespace norta::sources::detail
