/*
 * Reads the tags of a page for the nesting estimate and hands each start and end tag to
 * NestingScan's model of open elements. tag_at sorts out the markup at a '<': comments,
 * declarations and processing instructions are skipped, and a lone '<' is text. Tag names are
 * lower-cased and looked up once in tag_flags. The content of a raw text element is skipped up to
 * its own end tag, so markup inside a script never counts. estimate_nesting runs one fresh scan
 * per call, and page_refusal applies it after a size check to give a refusal text or empty.
 */
#include "services/sources/html_prescan.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "services/sources/html_prescan_scan.h"

namespace norta::sources::detail {

namespace prescan {

namespace {

// ASCII-only lower-casing: bytes outside A-Z, including those of multi-byte characters, pass
// unchanged.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The HTML white space set; vertical tab is not in it.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Elements without content: start_tag never puts them on the stack.
constexpr std::array<const char*, 16> VOID_TAGS{
    "area", "base", "br",    "col",    "embed", "hr",  "img",   "input",
    "link", "meta", "param", "source", "track", "wbr", "frame", "keygen"};
// Their content is text up to their own end tag.
constexpr std::array<const char*, 9> RAW_TEXT_TAGS{
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"};
// Elements a browser reopens after an implied close. Their start tags also collect attributes,
// which form the key that tells identical entries apart.
constexpr std::array<const char*, 14> FORMATTING_TAGS{"a",      "b",      "big",  "code", "em",
                                                      "font",   "i",      "nobr", "s",    "small",
                                                      "strike", "strong", "tt",   "u"};
// Each of these pushes a marker onto the formatting list, so formatting opened inside one is not
// reopened outside it.
constexpr std::array<const char*, 7> MARKER_TAGS{"td",     "th",      "caption", "object",
                                                 "applet", "marquee", "template"};
// Start tags that close an open p.
constexpr std::array<const char*, 32> CLOSES_P{
    "address",    "article", "aside",   "blockquote", "details", "div",  "dl",  "fieldset",
    "figcaption", "figure",  "footer",  "form",       "h1",      "h2",   "h3",  "h4",
    "h5",         "h6",      "header",  "hr",         "main",    "menu", "nav", "ol",
    "p",          "pre",     "section", "table",      "ul",      "li",   "dd",  "dt"};
// Elements that an implied close does not reach past.
constexpr std::array<const char*, 10> SCOPE_LIMITS{
    "table", "td", "th", "button", "applet", "caption", "marquee", "object", "template", "html"};

// Elements HTML's tree rules treat apart: a misnested formatting end tag leaves them open, and
// an end tag that is not theirs stops at them.
constexpr std::array<const char*, 70> SPECIAL_TAGS{
    "address",    "applet",  "area",   "article",   "aside",    "base",     "basefont", "bgsound",
    "blockquote", "body",    "br",     "button",    "caption",  "center",   "col",      "colgroup",
    "dd",         "details", "dir",    "div",       "dl",       "dt",       "embed",    "fieldset",
    "figcaption", "figure",  "footer", "form",      "frame",    "frameset", "h1",       "h2",
    "h3",         "h4",      "h5",     "h6",        "head",     "header",   "hgroup",   "hr",
    "html",       "iframe",  "img",    "input",     "li",       "link",     "listing",  "main",
    "marquee",    "menu",    "meta",   "nav",       "noembed",  "noframes", "noscript", "object",
    "ol",         "p",       "param",  "plaintext", "pre",      "section",  "select",   "summary",
    "table",      "tbody",   "td",     "template",  "textarea", "ul"};
// Start tags before which a browser does not reopen the formatting elements closed implicitly.
constexpr std::array<const char*, 46> NO_REOPEN_TAGS{
    "address", "article", "aside",    "blockquote", "center",  "details", "dialog",  "dir",
    "div",     "dl",      "fieldset", "figcaption", "figure",  "footer",  "header",  "hgroup",
    "main",    "menu",    "nav",      "ol",         "p",       "section", "summary", "ul",
    "h1",      "h2",      "h3",       "h4",         "h5",      "h6",      "pre",     "listing",
    "form",    "li",      "dd",       "dt",         "table",   "hr",      "tr",      "td",
    "th",      "tbody",   "thead",    "tfoot",      "caption", "template"};

// The kinds of a lower-case tag name, looked up once per tag.
unsigned tag_flags(std::string_view name) {
  // Built once, on the first call. A name found in several arrays gets the OR of their flags; p,
  // for example, is in CLOSES_P, SPECIAL_TAGS and NO_REOPEN_TAGS. The keys view the string
  // literals, so they stay valid for the life of the program.
  static const auto table = [] {
    std::unordered_map<std::string_view, unsigned> t;
    const auto add = [&t](const auto& names, unsigned flag) {
      for (const char* n : names) t[n] |= flag;
    };
    add(VOID_TAGS, VOID);
    add(RAW_TEXT_TAGS, RAW_TEXT);
    add(FORMATTING_TAGS, FORMATTING);
    add(MARKER_TAGS, MARKER);
    add(CLOSES_P, CLOSES_PARAGRAPH);
    add(SCOPE_LIMITS, SCOPE_LIMIT);
    add(SPECIAL_TAGS, SPECIAL);
    add(NO_REOPEN_TAGS, NO_REOPEN);
    return t;
  }();
  const auto it = table.find(name);
  // Unknown names, such as custom elements, get 0 and are handled as ordinary elements.
  return it == table.end() ? 0u : it->second;
}

}  // namespace

// Text that is only white space does not reopen formatting elements, e.g. the newline between two
// tags.
bool NestingScan::has_text(std::size_t from, std::size_t to) const {
  for (std::size_t k = from; k < to; ++k) {
    if (!is_space(s_[k])) return true;
  }
  return false;
}

// Reads the markup that starts at `lt`; returns where scanning goes on.
std::size_t NestingScan::tag_at(std::size_t lt) {
  const std::string_view rest = s_.substr(lt);
  // An unterminated comment swallows the rest of the page.
  if (rest.starts_with("<!--")) {
    const std::size_t end = s_.find("-->", lt + 4);
    return end == std::string_view::npos ? s_.size() : end + 3;
  }
  // Declarations such as a doctype, and "<?", end at the first '>' and open nothing.
  if (rest.starts_with("<!") || rest.starts_with("<?")) return past_gt(lt + 2);
  const bool closing = rest.starts_with("</");
  std::size_t k = lt + (closing ? 2 : 1);
  if (k >= s_.size() || !is_alpha(s_[k])) {
    if (!closing) return lt + 1;  // a lone "<" is text
    return past_gt(k);            // "</>" or "</ …": a bogus comment
  }
  std::string name;
  // The name runs up to white space, '/' or '>', so "<div/>" has the name "div".
  while (k < s_.size() && !is_space(s_[k]) && s_[k] != '/' && s_[k] != '>') {
    name.push_back(lower(s_[k++]));
  }
  bool self_closing = false;
  std::string key;
  const unsigned flags = tag_flags(name);
  // Only formatting start tags need their attributes, as the key for identical entries; every
  // other tag passes no key.
  const bool keyed = !closing && (flags & FORMATTING) != 0;
  k = past_attributes(k, self_closing, keyed ? &key : nullptr);
  if (closing) {
    end_tag(name, flags);
    return k;
  }
  start_tag(name, flags, key, self_closing);
  if ((flags & RAW_TEXT) != 0) {
    // plaintext has no end tag: the rest of the page is its text, so the scan ends here.
    if (name == "plaintext") return s_.size();
    return past_raw_text(k, name);
  }
  return k;
}

// Reads attributes as a browser's tokenizer does; notes a "/>" ending and, with `key`, the
// attributes in a canonical form (first of each name, sorted).
std::size_t NestingScan::past_attributes(std::size_t k, bool& self_closing,
                                         std::string* key) const {
  std::vector<std::pair<std::string, std::string>> attributes;
  const std::size_t n = s_.size();
  while (k < n) {
    while (k < n && is_space(s_[k])) ++k;
    if (k >= n) break;
    if (s_[k] == '>') {
      // Looks at the byte before '>', so both "<br/>" and "<br />" count as self-closing.
      self_closing = k > 0 && s_[k - 1] == '/';
      ++k;
      break;
    }
    if (s_[k] == '/') {
      ++k;
      continue;
    }
    // Taking the first byte unconditionally also ensures that each pass of the loop advances.
    const std::size_t name_from = k++;  // a name may begin with "="
    while (k < n && !is_space(s_[k]) && s_[k] != '/' && s_[k] != '>' && s_[k] != '=') ++k;
    const std::size_t name_to = k;
    std::size_t m = k;
    while (m < n && is_space(s_[m])) ++m;
    std::string_view value;
    if (m < n && s_[m] == '=') {
      k = m + 1;
      while (k < n && is_space(s_[k])) ++k;
      if (k < n && (s_[k] == '"' || s_[k] == '\'')) {
        const std::size_t close = s_.find(s_[k], k + 1);
        // An unclosed quote ends the whole scan, because returning the page size stops run().
        if (close == std::string_view::npos) return n;
        value = s_.substr(k + 1, close - k - 1);
        k = close + 1;
      } else {
        const std::size_t from = k;
        while (k < n && !is_space(s_[k]) && s_[k] != '>') ++k;
        value = s_.substr(from, k - from);
      }
    }
    if (key != nullptr) {
      std::string name;
      for (std::size_t c = name_from; c < name_to; ++c) name.push_back(lower(s_[c]));
      attributes.emplace_back(std::move(name), std::string(value));
    }
  }
  if (key != nullptr && !attributes.empty()) {
    // The stable sort keeps attributes of the same name in source order, so the skip below keeps
    // the first of each. For example, a b=2 b=1 gives the key " a= b=2".
    std::stable_sort(attributes.begin(), attributes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t a = 0; a < attributes.size(); ++a) {
      if (a > 0 && attributes[a].first == attributes[a - 1].first) continue;
      *key += ' ' + attributes[a].first + '=' + attributes[a].second;
    }
  }
  return k;
}

std::size_t NestingScan::past_raw_text(std::size_t k, const std::string& name) {
  while (true) {
    // A match needs "</", then the element's name in any case, then a delimiter, so "</scripts>"
    // does not end a script.
    const std::size_t lt = s_.find("</", k);
    if (lt == std::string_view::npos) return s_.size();
    std::size_t m = lt + 2;
    std::size_t j = 0;
    while (j < name.size() && m < s_.size() && lower(s_[m]) == name[j]) {
      ++m;
      ++j;
    }
    if (j == name.size() && (m >= s_.size() || is_space(s_[m]) || s_[m] == '>' || s_[m] == '/')) {
      // start_tag pushed this element, so its end tag is applied here rather than back in tag_at.
      close_element(name);
      return past_gt(m);
    }
    // Skips only past this "</", so every later "</" is still tried.
    k = lt + 2;
  }
}

}  // namespace prescan

std::size_t estimate_nesting(std::string_view html, std::size_t stop_above) {
  // The scan stops once the estimate passes stop_above. A result above it therefore means only
  // "too deep", not the true depth.
  return prescan::NestingScan(html, stop_above).run();
}

std::string page_refusal(std::string_view html) {
  // The size check comes first, so an oversized page is never scanned.
  if (html.size() > MAX_PARSE_BYTES) return PAGE_TOO_LARGE_ERROR;
  if (estimate_nesting(html) > MAX_PARSE_NESTING) return PAGE_TOO_DEEP_ERROR;
  return {};
}

}  // namespace norta::sources::detail
