#include "xml/safe_xml.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "text/utf8.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace norta::xml {

void DocFree::operator()(xmlDoc* doc) const {
  xmlFreeDoc(doc);
#if defined(__GLIBC__)
  // Each thread allocates from an arena of its own, which keeps freed memory for itself.
  malloc_trim(0);
#endif
}

namespace {

void ensure_parser_initialized() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::string one_line(std::string_view s) {
  std::string out;
  for (char c : s) out += (c == '\n' || c == '\r') ? ' ' : c;
  return text::trim(out);
}

std::string describe(const xmlError* err) {
  if (err == nullptr || err->message == nullptr) return "not well-formed";
  std::string msg = one_line(err->message);
  msg += ": line " + std::to_string(err->line) + ", column " + std::to_string(err->int2);
  return msg;
}

// The first error explains a broken document; libxml2 keeps only the last one, often a
// consequence ("premature end of data") of the first. Nothing goes to stderr.
thread_local std::string t_first_error;

void keep_first_error(void*, xmlErrorPtr err) {
  if (err != nullptr && err->level >= XML_ERR_ERROR && t_first_error.empty()) {
    t_first_error = describe(err);
  }
}

// Encoding failures are reported outside the parser context, through the generic handler
// (which libxml2 keeps per thread). The first such message explains a failed parse better
// than the "premature end of data" that follows it.
thread_local std::string t_generic_message;

void keep_generic_message(void*, const char* format, ...) {
  if (!t_generic_message.empty()) return;
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  t_generic_message = one_line(buf);
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The encoding named by the XML declaration, or "".
std::string declared_encoding(std::string_view bytes) {
  if (bytes.substr(0, 5) != "<?xml") return {};
  const auto close = bytes.find("?>");
  if (close == std::string_view::npos || close > 1024) return {};
  const std::string_view decl = bytes.substr(0, close);
  const auto key = decl.find("encoding");
  if (key == std::string_view::npos) return {};
  auto q = decl.find_first_of("\"'", key);
  if (q == std::string_view::npos) return {};
  const auto end = decl.find(decl[q], q + 1);
  if (end == std::string_view::npos) return {};
  return std::string(decl.substr(q + 1, end - q - 1));
}

// Japanese producers who declare Shift_JIS write Windows' superset of it (circled digits,
// NEC and IBM extensions), which a strict Shift_JIS decoder rejects; read such documents as
// CP932. nullptr leaves the choice to the declaration.
const char* encoding_override(std::string_view bytes) {
  const std::string enc = lower_ascii(declared_encoding(bytes));
  if (enc == "shift_jis" || enc == "shift-jis" || enc == "sjis" || enc == "x-sjis" ||
      enc == "ms_kanji" || enc == "csshiftjis") {
    return "CP932";
  }
  return nullptr;
}

const char* as_chars(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

}  // namespace

ParsedXml parse_untrusted(std::string_view bytes) {
  ensure_parser_initialized();
  static std::mutex one_tree;
  ParsedXml out;
  out.turn = std::unique_lock(one_tree);
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    out.error = "document too large";
    return out;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) {
    out.error = "out of memory";
    return out;
  }
  ctxt->sax->serror = &keep_first_error;
  t_first_error.clear();
  t_generic_message.clear();
  const xmlGenericErrorFunc previous_handler = xmlGenericError;
  void* const previous_context = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, &keep_generic_message);
  // Deliberately absent: XML_PARSE_NOENT (substitute entities), XML_PARSE_DTDLOAD,
  // XML_PARSE_DTDATTR, XML_PARSE_DTDVALID (load external DTDs and entities), XML_PARSE_HUGE
  // (lift the size and depth limits) and XML_PARSE_RECOVER (accept broken documents).
  const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                    encoding_override(bytes), options);
  xmlSetGenericErrorFunc(previous_context, previous_handler);
  if (doc != nullptr && ctxt->wellFormed && ctxt->nsWellFormed) {
    out.doc.reset(doc);
  } else {
    if (doc != nullptr) xmlFreeDoc(doc);
    out.error = t_first_error.empty() ? describe(&ctxt->lastError) : t_first_error;
    if (t_generic_message.find("conversion failed") != std::string::npos ||
        t_generic_message.find("encoding") != std::string::npos) {
      out.error = "encoding error, " + t_generic_message + " (" + out.error + ")";
    }
  }
  xmlFreeParserCtxt(ctxt);
  return out;
}

std::string_view ns_of(const xmlNode* node) {
  if (node == nullptr || node->ns == nullptr || node->ns->href == nullptr) return {};
  return as_chars(node->ns->href);
}

std::string_view name_of(const xmlNode* node) {
  if (node == nullptr || node->name == nullptr) return {};
  return as_chars(node->name);
}

bool is_element(const xmlNode* node, std::string_view ns, std::string_view local) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && name_of(node) == local &&
         ns_of(node) == ns;
}

const xmlNode* first_child(const xmlNode* node, std::string_view ns, std::string_view local) {
  if (node == nullptr) return nullptr;
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (is_element(c, ns, local)) return c;
  }
  return nullptr;
}

std::string own_text(const xmlNode* node) {
  if (node == nullptr) return {};
  std::string text;
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) break;
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr) {
      text += as_chars(c->content);
    }
  }
  return text::trim(text);
}

std::string attribute(const xmlNode* node, std::string_view name) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return {};
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (a->ns != nullptr || a->name == nullptr || as_chars(a->name) != name) continue;
    std::string value;
    for (const xmlNode* c = a->children; c != nullptr; c = c->next) {
      if (c->type == XML_TEXT_NODE && c->content != nullptr) value += as_chars(c->content);
    }
    return value;
  }
  return {};
}

}  // namespace norta::xml
