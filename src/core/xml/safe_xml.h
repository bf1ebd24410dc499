#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <libxml/tree.h>

// Reading untrusted XML (feeds) with libxml2 without its dangerous features: no network access,
// no DTD or external entity loaded, and entity references never substituted, so neither a file
// of this machine (XXE) nor an exponential expansion ("billion laughs") can reach the result.
namespace norta::xml {

// Frees the tree and hands the freed memory back to the system, so that trees parsed on
// different threads one after another do not each leave their peak behind.
struct DocFree {
  void operator()(xmlDoc* doc) const;
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

struct ParsedXml {
  // Declared first, so it is let go after the document is freed.
  std::unique_lock<std::mutex> turn;
  DocPtr doc;         // null when the bytes are not well-formed
  std::string error;  // the parser's message with line and column, when doc is null
};

// Parses raw bytes; the document's XML declaration decides the encoding (UTF-8 when it names
// none). Namespace errors (an undeclared prefix) count as not well-formed.
//
// A tree takes many times the bytes it was read from (some forty times for a body of empty
// elements), so the process holds one at a time: a call waits until the previous result is
// gone. A thread must therefore let go of one result before it parses again.
ParsedXml parse_untrusted(std::string_view bytes);

// The namespace URI of a node, or "" when it has none.
std::string_view ns_of(const xmlNode* node);
std::string_view name_of(const xmlNode* node);
bool is_element(const xmlNode* node, std::string_view ns, std::string_view local);

// The first child element with that namespace ("" for none) and local name, or null.
const xmlNode* first_child(const xmlNode* node, std::string_view ns, std::string_view local);

// The element's own text up to its first child element (character data sections included,
// comments and entity references left out), trimmed of Unicode white space. Null gives "".
std::string own_text(const xmlNode* node);

// The value of an attribute without namespace, or "" when absent; entity references in it are
// left out, not expanded.
std::string attribute(const xmlNode* node, std::string_view name);

}  // namespace norta::xml
