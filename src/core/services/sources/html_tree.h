#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gumbo.h>

// A parsed HTML page and the walks over it that the list readers share. Every walk is iterative:
// a page may nest elements deeper than a thread's stack would allow recursion.
namespace norta::sources::detail {

class HtmlTree final {
 public:
  // Parses leniently, as browsers do. Throws std::runtime_error when the parser gives no tree.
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

}  // namespace norta::sources::detail
