#include "services/sources/html_document.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "services/sources/html_prescan.h"
#include "services/sources/html_tree.h"
#include "text/html_entities.h"

namespace norta::sources::detail {

namespace {

constexpr std::array<std::string_view, TAG_KNOWN_COUNT> KNOWN_NAMES{
#define NORTA_HTML_TAG(id, name) name,
#include "services/sources/html_tags.inc"
#undef NORTA_HTML_TAG
};

// Open addressing over the known names; a page names a tag for every element, so the lookup
// must cost no more than hashing the name.
class KnownTags final {
 public:
  KnownTags() {
    slots_.fill(HtmlDocument::NONE_TAG);
    for (std::uint16_t t = 0; t < TAG_KNOWN_COUNT; ++t) {
      std::size_t s = hash(KNOWN_NAMES[t]) & MASK;
      while (slots_[s] != HtmlDocument::NONE_TAG) s = (s + 1) & MASK;
      slots_[s] = t;
    }
  }
  std::uint16_t find(std::string_view name) const {
    for (std::size_t s = hash(name) & MASK;; s = (s + 1) & MASK) {
      const std::uint16_t t = slots_[s];
      if (t == HtmlDocument::NONE_TAG || KNOWN_NAMES[t] == name) return t;
    }
  }

 private:
  static constexpr std::size_t MASK = 511;
  static std::size_t hash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h ^ (h >> 15);
  }
  std::array<std::uint16_t, MASK + 1> slots_{};
};

const KnownTags& known_tags() {
  static const KnownTags tags;
  return tags;
}

// A set of tag numbers, as a bit mask over the known tags.
class TagMask final {
 public:
  constexpr TagMask(std::initializer_list<Tag> tags) {
    for (Tag t : tags) bits_[t / 64] |= std::uint64_t{1} << (t % 64);
  }
  constexpr bool has(std::uint16_t t) const {
    return t < TAG_KNOWN_COUNT && (bits_[t / 64] >> (t % 64) & 1u) != 0;
  }

 private:
  std::array<std::uint64_t, (TAG_KNOWN_COUNT + 63) / 64> bits_{};
};

constexpr TagMask FORMATTING{TAG_A,    TAG_B, TAG_BIG,   TAG_CODE,   TAG_EM,     TAG_FONT, TAG_I,
                             TAG_NOBR, TAG_S, TAG_SMALL, TAG_STRIKE, TAG_STRONG, TAG_TT,   TAG_U};
constexpr TagMask SPECIAL{
    TAG_ADDRESS,    TAG_APPLET,  TAG_AREA,       TAG_ARTICLE,  TAG_ASIDE,    TAG_BASE,
    TAG_BASEFONT,   TAG_BGSOUND, TAG_BLOCKQUOTE, TAG_BODY,     TAG_BR,       TAG_BUTTON,
    TAG_CAPTION,    TAG_CENTER,  TAG_COL,        TAG_COLGROUP, TAG_DD,       TAG_DETAILS,
    TAG_DIR,        TAG_DIV,     TAG_DL,         TAG_DT,       TAG_EMBED,    TAG_FIELDSET,
    TAG_FIGCAPTION, TAG_FIGURE,  TAG_FOOTER,     TAG_FORM,     TAG_FRAME,    TAG_FRAMESET,
    TAG_H1,         TAG_H2,      TAG_H3,         TAG_H4,       TAG_H5,       TAG_H6,
    TAG_HEAD,       TAG_HEADER,  TAG_HGROUP,     TAG_HR,       TAG_HTML,     TAG_IFRAME,
    TAG_IMG,        TAG_INPUT,   TAG_LI,         TAG_LINK,     TAG_LISTING,  TAG_MAIN,
    TAG_MARQUEE,    TAG_MENU,    TAG_META,       TAG_NAV,      TAG_NOEMBED,  TAG_NOFRAMES,
    TAG_NOSCRIPT,   TAG_OBJECT,  TAG_OL,         TAG_P,        TAG_PARAM,    TAG_PLAINTEXT,
    TAG_PRE,        TAG_SCRIPT,  TAG_SECTION,    TAG_SELECT,   TAG_SOURCE,   TAG_STYLE,
    TAG_SUMMARY,    TAG_TABLE,   TAG_TBODY,      TAG_TD,       TAG_TEMPLATE, TAG_TEXTAREA,
    TAG_TFOOT,      TAG_TH,      TAG_THEAD,      TAG_TITLE,    TAG_TR,       TAG_TRACK,
    TAG_UL,         TAG_WBR,     TAG_XMP};
// Start tags that close an open p and are then inserted like any element.
constexpr TagMask BLOCKS{TAG_ADDRESS,    TAG_ARTICLE, TAG_ASIDE,  TAG_BLOCKQUOTE, TAG_CENTER,
                         TAG_DETAILS,    TAG_DIR,     TAG_DIV,    TAG_DL,         TAG_FIELDSET,
                         TAG_FIGCAPTION, TAG_FIGURE,  TAG_FOOTER, TAG_HEADER,     TAG_HGROUP,
                         TAG_MAIN,       TAG_MENU,    TAG_NAV,    TAG_OL,         TAG_P,
                         TAG_SECTION,    TAG_SUMMARY, TAG_UL};
// End tags that close back to their element when it is in scope.
constexpr TagMask BLOCK_ENDS{TAG_ADDRESS,  TAG_ARTICLE,    TAG_ASIDE,   TAG_BLOCKQUOTE, TAG_BUTTON,
                             TAG_CENTER,   TAG_DETAILS,    TAG_DIR,     TAG_DIV,        TAG_DL,
                             TAG_FIELDSET, TAG_FIGCAPTION, TAG_FIGURE,  TAG_FOOTER,     TAG_HEADER,
                             TAG_HGROUP,   TAG_LISTING,    TAG_MAIN,    TAG_MENU,       TAG_NAV,
                             TAG_OL,       TAG_PRE,        TAG_SECTION, TAG_SUMMARY,    TAG_UL};
constexpr TagMask HEADINGS{TAG_H1, TAG_H2, TAG_H3, TAG_H4, TAG_H5, TAG_H6};
constexpr TagMask IMPLIED_END{TAG_DD, TAG_DT, TAG_LI, TAG_OPTGROUP, TAG_OPTION,
                              TAG_P,  TAG_RB, TAG_RP, TAG_RT,       TAG_RTC};
constexpr TagMask DEFAULT_SCOPE{TAG_APPLET, TAG_CAPTION, TAG_HTML,   TAG_TABLE,   TAG_TD,
                                TAG_TH,     TAG_MARQUEE, TAG_OBJECT, TAG_TEMPLATE};
constexpr TagMask TABLE_SCOPE{TAG_HTML, TAG_TABLE, TAG_TEMPLATE};
constexpr TagMask TABLE_SECTIONS{TAG_TBODY, TAG_TFOOT, TAG_THEAD};
constexpr TagMask FOSTER_TARGETS{TAG_TABLE, TAG_TBODY, TAG_TFOOT, TAG_THEAD, TAG_TR};
constexpr TagMask TABLE_STARTS_IN_CELL{TAG_CAPTION, TAG_COL, TAG_COLGROUP, TAG_TBODY, TAG_TD,
                                       TAG_TFOOT,   TAG_TH,  TAG_THEAD,    TAG_TR};
// Start tags that leave svg or math content for HTML content.
constexpr TagMask FOREIGN_BREAKOUT{
    TAG_B,      TAG_BIG,    TAG_BLOCKQUOTE, TAG_BODY,    TAG_BR,   TAG_CENTER, TAG_CODE,
    TAG_DD,     TAG_DIV,    TAG_DL,         TAG_DT,      TAG_EM,   TAG_EMBED,  TAG_H1,
    TAG_H2,     TAG_H3,     TAG_H4,         TAG_H5,      TAG_H6,   TAG_HEAD,   TAG_HR,
    TAG_I,      TAG_IMG,    TAG_LI,         TAG_LISTING, TAG_MENU, TAG_META,   TAG_NOBR,
    TAG_OL,     TAG_P,      TAG_PRE,        TAG_RUBY,    TAG_S,    TAG_SMALL,  TAG_SPAN,
    TAG_STRONG, TAG_STRIKE, TAG_TABLE,      TAG_TT,      TAG_U,    TAG_UL};

// The deepest nesting a page may reach below its body, and how many formatting elements may wait
// to be reopened, before it is refused: real pages stay far below, and the work per token
// stays bounded.
constexpr std::size_t MAX_BUILD_DEPTH = MAX_PARSE_NESTING + 2;  // html and body above
constexpr std::size_t MAX_FORMATTING_ENTRIES = 2 * MAX_PARSE_NESTING;
constexpr std::size_t CANCEL_CHECK_EVERY = 2048;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}
std::size_t leading_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

enum class Mode : std::uint8_t {
  INITIAL,
  BEFORE_HTML,
  BEFORE_HEAD,
  IN_HEAD,
  IN_HEAD_NOSCRIPT,
  AFTER_HEAD,
  IN_BODY,
  IN_TABLE,
  IN_CAPTION,
  IN_COLUMN_GROUP,
  IN_TABLE_BODY,
  IN_ROW,
  IN_CELL,
  IN_SELECT,
  IN_SELECT_IN_TABLE,
  IN_FRAMESET,
  AFTER_BODY,
  AFTER_AFTER_BODY
};

struct ScratchAttribute {
  std::string name;
  std::string value;
};

struct StartTag {
  std::uint16_t tag = 0;
  std::string_view name;
  bool self_closing = false;
  const std::vector<ScratchAttribute>* attributes = nullptr;
};

// The quirks-mode public identifiers that matter to tree building: in quirks mode a table
// does not close an open paragraph.
constexpr std::array<std::string_view, 21> QUIRKS_PUBLIC_PREFIXES{
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer",
    "-//netscape comm. corp.//dtd",
    "-//o'reilly and associates//dtd html",
    "-//softquad software//dtd hotmetal pro",
    "-//softquad//dtd hotmetal pro",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//sun microsystems corp.//dtd hotjava",
    "-//w3c//dtd html 3",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html",
    "-//webtechs//dtd mozilla html",
    "-//w3c//dtd html 3.2"};

}  // namespace

// The tokenizer and the tree construction rules, run once over a page.
class TreeBuilder final {
 public:
  TreeBuilder(HtmlDocument& doc, std::string_view html, const std::atomic<bool>* cancel)
      : doc_(doc), in_(html), cancel_(cancel) {}

  void run() {
    doc_.nodes_.emplace_back();  // the document
    on_stack_.push_back(0);
    tokenize();
    flush_table_text();
  }

 private:
  using Node = HtmlDocument::Node;
  static constexpr std::uint32_t NONE = HtmlDocument::NONE;
  static constexpr std::uint32_t MARKER = NONE - 1;

  // ---- nodes ----------------------------------------------------------------------------

  Node& n(std::uint32_t i) { return doc_.nodes_[i]; }
  bool html_is(std::uint32_t i, std::uint16_t tag) {
    const Node& x = doc_.nodes_[i];
    return x.ns == Namespace::HTML && x.tag == tag;
  }
  std::uint16_t html_tag(std::uint32_t i) {
    const Node& x = doc_.nodes_[i];
    return x.ns == Namespace::HTML ? x.tag : HtmlDocument::NONE_TAG;
  }

  std::uint32_t new_node(NodeKind kind) {
    const auto i = static_cast<std::uint32_t>(doc_.nodes_.size());
    doc_.nodes_.emplace_back();
    doc_.nodes_.back().kind = kind;
    on_stack_.push_back(0);
    return i;
  }

  std::uint32_t create_element(std::uint16_t tag, Namespace ns,
                               const std::vector<ScratchAttribute>* attributes) {
    const std::uint32_t e = new_node(NodeKind::ELEMENT);
    Node& x = n(e);
    x.tag = tag;
    x.ns = ns;
    // Only formatting elements are compared and cloned with their attributes, and only links
    // are asked for one.
    if (attributes != nullptr && !attributes->empty() && FORMATTING.has(tag)) {
      x.first = static_cast<std::uint32_t>(doc_.attributes_.size());
      x.count = static_cast<std::uint32_t>(attributes->size());
      for (const ScratchAttribute& a : *attributes) {
        HtmlDocument::Attribute stored{};
        stored.name_first = static_cast<std::uint32_t>(doc_.buffer_.size());
        stored.name_size = static_cast<std::uint32_t>(a.name.size());
        doc_.buffer_ += a.name;
        stored.value_first = static_cast<std::uint32_t>(doc_.buffer_.size());
        stored.value_size = static_cast<std::uint32_t>(a.value.size());
        doc_.buffer_ += a.value;
        doc_.attributes_.push_back(stored);
      }
    }
    return e;
  }

  std::uint32_t clone(std::uint32_t e) {
    const std::uint32_t c = new_node(NodeKind::ELEMENT);
    Node& x = n(c);
    const Node& o = n(e);
    x.tag = o.tag;
    x.ns = o.ns;
    x.first = o.first;
    x.count = o.count;
    return c;
  }

  void detach(std::uint32_t c) {
    Node& x = n(c);
    if (x.parent == NONE) return;
    Node& p = n(x.parent);
    if (x.prev_sibling != NONE) {
      n(x.prev_sibling).next_sibling = x.next_sibling;
    } else {
      p.first_child = x.next_sibling;
    }
    if (x.next_sibling != NONE) {
      n(x.next_sibling).prev_sibling = x.prev_sibling;
    } else {
      p.last_child = x.prev_sibling;
    }
    x.parent = x.prev_sibling = x.next_sibling = NONE;
  }

  // Inserts c into parent before `before` (at the end when NONE).
  void insert_child(std::uint32_t parent, std::uint32_t c, std::uint32_t before) {
    detach(c);
    Node& x = n(c);
    Node& p = n(parent);
    x.parent = parent;
    if (before == NONE) {
      x.prev_sibling = p.last_child;
      if (p.last_child != NONE) {
        n(p.last_child).next_sibling = c;
      } else {
        p.first_child = c;
      }
      p.last_child = c;
    } else {
      Node& b = n(before);
      x.next_sibling = before;
      x.prev_sibling = b.prev_sibling;
      if (b.prev_sibling != NONE) {
        n(b.prev_sibling).next_sibling = c;
      } else {
        p.first_child = c;
      }
      b.prev_sibling = c;
    }
  }

  struct Place {
    std::uint32_t parent;
    std::uint32_t before;
  };

  Place place_for(std::uint32_t target) {
    if (foster_parenting_ && html_tag(target) < TAG_KNOWN_COUNT &&
        FOSTER_TARGETS.has(html_tag(target))) {
      for (std::size_t i = open_.size(); i-- > 0;) {
        if (!html_is(open_[i], TAG_TABLE)) continue;
        const std::uint32_t table = open_[i];
        if (n(table).parent != NONE) return {n(table).parent, table};
        return {open_[i - 1], NONE};
      }
      return {open_[0], NONE};
    }
    return {target, NONE};
  }

  std::uint32_t current() const { return open_.back(); }

  void push(std::uint32_t e) {
    if (open_.size() >= MAX_BUILD_DEPTH) throw PageRefused(PAGE_TOO_DEEP_ERROR);
    open_.push_back(e);
    on_stack_[e] = 1;
  }
  void pop() {
    on_stack_[open_.back()] = 0;
    open_.pop_back();
  }

  std::uint32_t insert_element(const StartTag& t, Namespace ns = Namespace::HTML) {
    const std::uint32_t e = create_element(t.tag, ns, t.attributes);
    const Place at = open_.empty() ? Place{HtmlDocument::ROOT, NONE} : place_for(current());
    insert_child(at.parent, e, at.before);
    push(e);
    return e;
  }
  std::uint32_t insert_implied(std::uint16_t tag) {
    StartTag t;
    t.tag = tag;
    return insert_element(t);
  }

  void insert_text_at(Place at, std::string_view s) {
    if (s.empty()) return;
    const std::uint32_t prev =
        at.before == NONE ? n(at.parent).last_child : n(at.before).prev_sibling;
    std::string& buf = doc_.buffer_;
    if (prev != NONE && n(prev).kind == NodeKind::TEXT) {
      Node& t = n(prev);
      if (t.first + t.count != buf.size()) {
        const auto moved = static_cast<std::uint32_t>(buf.size());
        buf.append(buf, t.first, t.count);
        t.first = moved;
      }
      buf.append(s);
      t.count += static_cast<std::uint32_t>(s.size());
      return;
    }
    const std::uint32_t t = new_node(NodeKind::TEXT);
    n(t).first = static_cast<std::uint32_t>(buf.size());
    n(t).count = static_cast<std::uint32_t>(s.size());
    buf.append(s);
    insert_child(at.parent, t, at.before);
  }
  void insert_text(std::string_view s) { insert_text_at(place_for(current()), s); }

  void insert_comment() {
    const std::uint32_t c = new_node(NodeKind::COMMENT);
    if (open_.empty()) {
      insert_child(HtmlDocument::ROOT, c, NONE);
    } else {
      const Place at = place_for(current());
      insert_child(at.parent, c, at.before);
    }
  }

  // ---- scopes and the stack ---------------------------------------------------------------

  enum class Scope { DEFAULT, LIST_ITEM, BUTTON, TABLE, SELECT };

  bool is_boundary(std::uint32_t e, Scope scope) {
    const Node& x = n(e);
    if (scope == Scope::SELECT) {
      return !(x.ns == Namespace::HTML && (x.tag == TAG_OPTGROUP || x.tag == TAG_OPTION));
    }
    if (x.ns == Namespace::MATHML) {
      return scope != Scope::TABLE &&
             (x.tag == TAG_MI || x.tag == TAG_MO || x.tag == TAG_MN || x.tag == TAG_MS ||
              x.tag == TAG_MTEXT || x.tag == TAG_ANNOTATION_XML);
    }
    if (x.ns == Namespace::SVG) {
      return scope != Scope::TABLE &&
             (x.tag == TAG_FOREIGNOBJECT || x.tag == TAG_DESC || x.tag == TAG_TITLE);
    }
    if (scope == Scope::TABLE) return TABLE_SCOPE.has(x.tag);
    if (DEFAULT_SCOPE.has(x.tag)) return true;
    if (scope == Scope::LIST_ITEM) return x.tag == TAG_OL || x.tag == TAG_UL;
    if (scope == Scope::BUTTON) return x.tag == TAG_BUTTON;
    return false;
  }

  template <class Match>
  bool in_scope_if(Match&& match, Scope scope) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      const std::uint32_t e = open_[i];
      if (n(e).ns == Namespace::HTML && match(n(e).tag)) return true;
      if (is_boundary(e, scope)) return false;
    }
    return false;
  }
  bool in_scope(std::uint16_t tag, Scope scope = Scope::DEFAULT) {
    return in_scope_if([tag](std::uint16_t t) { return t == tag; }, scope);
  }

  void pop_until(std::uint16_t tag) {
    while (!open_.empty()) {
      const bool done = html_is(current(), tag);
      pop();
      if (done) return;
    }
  }
  template <class Match>
  void pop_until_if(Match&& match) {
    while (!open_.empty()) {
      const bool done = n(current()).ns == Namespace::HTML && match(n(current()).tag);
      pop();
      if (done) return;
    }
  }

  void generate_implied_end_tags(std::uint16_t except = HtmlDocument::NONE_TAG) {
    while (!open_.empty()) {
      const std::uint16_t t = html_tag(current());
      if (t == except || !IMPLIED_END.has(t)) return;
      pop();
    }
  }

  void close_p() {
    generate_implied_end_tags(TAG_P);
    pop_until(TAG_P);
  }
  void close_p_in_button_scope() {
    if (in_scope(TAG_P, Scope::BUTTON)) close_p();
  }

  bool is_special(std::uint32_t e) {
    const Node& x = n(e);
    if (x.ns == Namespace::HTML) return SPECIAL.has(x.tag);
    return is_boundary(e, Scope::DEFAULT);
  }

  void clear_back_to(const TagMask& stop) {
    while (!open_.empty() && !stop.has(html_tag(current()))) pop();
  }

  void reset_mode() {
    for (std::size_t i = open_.size(); i-- > 0;) {
      const bool last = i == 0;
      switch (html_tag(open_[i])) {
        case TAG_SELECT:
          for (std::size_t j = i; j-- > 0;) {
            if (html_is(open_[j], TAG_TEMPLATE)) break;
            if (html_is(open_[j], TAG_TABLE)) {
              mode_ = Mode::IN_SELECT_IN_TABLE;
              return;
            }
          }
          mode_ = Mode::IN_SELECT;
          return;
        case TAG_TD:
        case TAG_TH:
          if (last) break;
          mode_ = Mode::IN_CELL;
          return;
        case TAG_TR:
          mode_ = Mode::IN_ROW;
          return;
        case TAG_TBODY:
        case TAG_THEAD:
        case TAG_TFOOT:
          mode_ = Mode::IN_TABLE_BODY;
          return;
        case TAG_CAPTION:
          mode_ = Mode::IN_CAPTION;
          return;
        case TAG_COLGROUP:
          mode_ = Mode::IN_COLUMN_GROUP;
          return;
        case TAG_TABLE:
          mode_ = Mode::IN_TABLE;
          return;
        case TAG_HEAD:
          if (last) break;
          mode_ = Mode::IN_HEAD;
          return;
        case TAG_BODY:
          mode_ = Mode::IN_BODY;
          return;
        case TAG_HTML:
          mode_ = head_ == NONE ? Mode::BEFORE_HEAD : Mode::AFTER_HEAD;
          return;
        default:
          break;
      }
      if (last) {
        mode_ = Mode::IN_BODY;
        return;
      }
    }
    mode_ = Mode::IN_BODY;
  }

  // ---- active formatting elements -----------------------------------------------------------

  bool same_attributes(std::uint32_t a, std::uint32_t b) {
    const Node& x = n(a);
    const Node& y = n(b);
    if (x.count != y.count) return false;
    if (x.first == y.first) return true;
    const std::string_view buf = doc_.buffer_;
    for (std::uint32_t i = 0; i < x.count; ++i) {
      const auto& ax = doc_.attributes_[x.first + i];
      bool found = false;
      for (std::uint32_t j = 0; j < y.count && !found; ++j) {
        const auto& ay = doc_.attributes_[y.first + j];
        found =
            buf.substr(ax.name_first, ax.name_size) == buf.substr(ay.name_first, ay.name_size) &&
            buf.substr(ax.value_first, ax.value_size) == buf.substr(ay.value_first, ay.value_size);
      }
      if (!found) return false;
    }
    return true;
  }

  void push_formatting(std::uint32_t e) {
    // At most three identical elements wait to be reopened; a fourth drops the earliest.
    std::size_t same = 0;
    std::size_t earliest = NONE;
    for (std::size_t i = formatting_.size(); i-- > 0;) {
      const std::uint32_t f = formatting_[i];
      if (f == MARKER) break;
      if (n(f).tag == n(e).tag && n(f).ns == n(e).ns && same_attributes(f, e)) {
        ++same;
        earliest = i;
      }
    }
    if (same >= 3) formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(earliest));
    if (formatting_.size() >= MAX_FORMATTING_ENTRIES) throw PageRefused(PAGE_TOO_DEEP_ERROR);
    formatting_.push_back(e);
  }

  void reconstruct_formatting() {
    if (formatting_.empty()) return;
    const std::uint32_t last = formatting_.back();
    if (last == MARKER || on_stack_[last]) return;
    std::size_t i = formatting_.size() - 1;
    while (i > 0 && formatting_[i - 1] != MARKER && !on_stack_[formatting_[i - 1]]) --i;
    for (; i < formatting_.size(); ++i) {
      const std::uint32_t c = clone(formatting_[i]);
      const Place at = place_for(current());
      insert_child(at.parent, c, at.before);
      push(c);
      formatting_[i] = c;
    }
  }

  void clear_formatting_to_marker() {
    while (!formatting_.empty()) {
      const std::uint32_t f = formatting_.back();
      formatting_.pop_back();
      if (f == MARKER) return;
    }
  }

  std::size_t formatting_index(std::uint32_t e) {
    for (std::size_t i = formatting_.size(); i-- > 0;) {
      if (formatting_[i] == e) return i;
    }
    return NONE;
  }
  std::size_t stack_index(std::uint32_t e) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i] == e) return i;
    }
    return NONE;
  }
  void remove_from_stack(std::uint32_t e) {
    const std::size_t i = stack_index(e);
    if (i == NONE) return;
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
    on_stack_[e] = 0;
  }

  // The end tag of a formatting element, misnested or not, as browsers handle it.
  void adoption_agency(std::uint16_t tag) {
    if (html_is(current(), tag) && formatting_index(current()) == NONE) {
      pop();
      return;
    }
    for (int outer = 0; outer < 8; ++outer) {
      std::uint32_t fe = NONE;
      std::size_t fe_at = NONE;
      for (std::size_t i = formatting_.size(); i-- > 0;) {
        const std::uint32_t f = formatting_[i];
        if (f == MARKER) break;
        if (html_is(f, tag)) {
          fe = f;
          fe_at = i;
          break;
        }
      }
      if (fe == NONE) {
        any_other_end_tag(tag);
        return;
      }
      if (!on_stack_[fe]) {
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(fe_at));
        return;
      }
      if (!in_scope(tag)) return;
      const std::size_t fe_stack = stack_index(fe);
      std::size_t fb_stack = NONE;
      for (std::size_t i = fe_stack + 1; i < open_.size(); ++i) {
        if (is_special(open_[i])) {
          fb_stack = i;
          break;
        }
      }
      if (fb_stack == NONE) {
        while (open_.size() > fe_stack) pop();
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(fe_at));
        return;
      }
      const std::uint32_t furthest = open_[fb_stack];
      const std::uint32_t common = open_[fe_stack - 1];
      std::size_t bookmark = fe_at;
      std::uint32_t last = furthest;
      std::size_t node_stack = fb_stack;
      for (int inner = 1;; ++inner) {
        --node_stack;
        std::uint32_t node = open_[node_stack];
        if (node == fe) break;
        std::size_t node_at = formatting_index(node);
        if (inner > 3 && node_at != NONE) {
          // Past the third element the others lose their place among the elements to reopen
          // but stay open, as gumbo and the browsers of its time build such a page.
          formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(node_at));
          if (node_at < bookmark) --bookmark;
          continue;
        }
        if (node_at == NONE) {
          open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(node_stack));
          on_stack_[node] = 0;
          continue;
        }
        const std::uint32_t c = clone(node);
        formatting_[node_at] = c;
        open_[node_stack] = c;
        on_stack_[node] = 0;
        on_stack_[c] = 1;
        node = c;
        if (last == furthest) bookmark = node_at + 1;
        insert_child(node, last, NONE);
        last = node;
      }
      const Place at = place_for(common);
      insert_child(at.parent, last, at.before);
      const std::uint32_t c = clone(fe);
      while (n(furthest).first_child != NONE) insert_child(c, n(furthest).first_child, NONE);
      insert_child(furthest, c, NONE);
      const std::size_t fe_now = formatting_index(fe);
      formatting_.insert(formatting_.begin() + static_cast<std::ptrdiff_t>(bookmark), c);
      formatting_.erase(formatting_.begin() +
                        static_cast<std::ptrdiff_t>(fe_now < bookmark ? fe_now : fe_now + 1));
      remove_from_stack(fe);
      const std::size_t fb_now = stack_index(furthest);
      open_.insert(open_.begin() + static_cast<std::ptrdiff_t>(fb_now + 1), c);
      on_stack_[c] = 1;
    }
  }

  void any_other_end_tag(std::uint16_t tag) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      const std::uint32_t e = open_[i];
      if (html_is(e, tag)) {
        generate_implied_end_tags(tag);
        while (open_.size() > i) pop();
        return;
      }
      if (is_special(e)) return;
    }
  }

  // ---- tokens -----------------------------------------------------------------------------

  void start_raw_text(std::string_view name, bool references) {
    raw_name_ = name;
    raw_references_ = references;
    raw_ = true;
  }

  bool foreign_content() {
    if (open_.empty()) return false;
    const std::uint32_t c = current();
    const Node& x = n(c);
    if (x.ns == Namespace::HTML) return false;
    return !is_boundary(c, Scope::DEFAULT);
  }

  void on_text(std::string_view s) {
    if (s.empty()) return;
    if (raw_text_mode_) {
      insert_text(s);
      return;
    }
    if (foreign_content()) {
      insert_text(s);
      return;
    }
    process_text(s);
  }

  void process_text(std::string_view s) {
    while (!s.empty()) {
      switch (mode_) {
        case Mode::INITIAL:
          s.remove_prefix(leading_space(s));
          if (s.empty()) return;
          quirks_ = true;
          mode_ = Mode::BEFORE_HTML;
          break;
        case Mode::BEFORE_HTML:
          s.remove_prefix(leading_space(s));
          if (s.empty()) return;
          open_html();
          break;
        case Mode::BEFORE_HEAD:
          s.remove_prefix(leading_space(s));
          if (s.empty()) return;
          open_head();
          break;
        case Mode::IN_HEAD:
        case Mode::IN_HEAD_NOSCRIPT:
        case Mode::AFTER_HEAD: {
          const std::size_t ws = leading_space(s);
          insert_text(s.substr(0, ws));
          s.remove_prefix(ws);
          if (s.empty()) return;
          leave_head_for_body();
          break;
        }
        case Mode::IN_BODY:
        case Mode::IN_CELL:
        case Mode::IN_CAPTION:
          reconstruct_formatting();
          insert_text(s);
          return;
        case Mode::IN_TABLE:
        case Mode::IN_TABLE_BODY:
        case Mode::IN_ROW:
          if (FOSTER_TARGETS.has(html_tag(current()))) {
            table_text_ += s;
            return;
          }
          foster_parenting_ = true;
          reconstruct_formatting();
          insert_text(s);
          foster_parenting_ = false;
          return;
        case Mode::IN_COLUMN_GROUP: {
          const std::size_t ws = leading_space(s);
          insert_text(s.substr(0, ws));
          s.remove_prefix(ws);
          if (s.empty()) return;
          if (!html_is(current(), TAG_COLGROUP)) return;
          pop();
          mode_ = Mode::IN_TABLE;
          break;
        }
        case Mode::IN_SELECT:
        case Mode::IN_SELECT_IN_TABLE:
          insert_text(s);
          return;
        case Mode::IN_FRAMESET:
          return;
        case Mode::AFTER_BODY:
        case Mode::AFTER_AFTER_BODY: {
          const std::size_t ws = leading_space(s);
          if (ws > 0) {
            reconstruct_formatting();
            insert_text(s.substr(0, ws));
          }
          s.remove_prefix(ws);
          if (s.empty()) return;
          mode_ = Mode::IN_BODY;
          break;
        }
      }
    }
  }

  void flush_table_text() {
    if (table_text_.empty()) return;
    std::string text;
    text.swap(table_text_);
    if (leading_space(text) == text.size()) {
      insert_text(text);
    } else {
      foster_parenting_ = true;
      reconstruct_formatting();
      insert_text(text);
      foster_parenting_ = false;
    }
  }

  void on_comment() {
    flush_table_text();
    if (mode_ == Mode::INITIAL || mode_ == Mode::BEFORE_HTML || mode_ == Mode::AFTER_AFTER_BODY) {
      insert_child(HtmlDocument::ROOT, new_node(NodeKind::COMMENT), NONE);
      return;
    }
    if (mode_ == Mode::AFTER_BODY) {
      insert_child(open_[0], new_node(NodeKind::COMMENT), NONE);
      return;
    }
    insert_comment();
  }

  void on_doctype(std::string_view body) {
    flush_table_text();
    if (mode_ != Mode::INITIAL) return;
    mode_ = Mode::BEFORE_HTML;
    quirks_ = doctype_quirks(body);
  }

  static bool doctype_quirks(std::string_view body) {
    std::size_t i = leading_space(body);
    std::size_t j = i;
    while (j < body.size() && !is_space(body[j])) ++j;
    if (!iequals_ascii(body.substr(i, j - i), "html")) return true;
    std::string_view rest = body.substr(j);
    rest.remove_prefix(leading_space(rest));
    if (rest.empty()) return false;
    bool is_public = istarts_with(rest, "public");
    if (!is_public && !istarts_with(rest, "system")) return true;
    rest.remove_prefix(6);
    auto quoted = [&rest](std::string& out) {
      rest.remove_prefix(leading_space(rest));
      if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return false;
      const std::size_t end = rest.find(rest[0], 1);
      if (end == std::string_view::npos) return false;
      out.assign(rest.substr(1, end - 1));
      rest.remove_prefix(end + 1);
      return true;
    };
    std::string public_id;
    std::string system_id;
    if (is_public) {
      if (!quoted(public_id)) return true;
      const bool has_system = quoted(system_id);
      for (char& c : public_id) c = lower(c);
      if (public_id == "-//w3o//dtd w3 html strict 3.0//en//" ||
          public_id == "-/w3c/dtd html 4.0 transitional/en" || public_id == "html") {
        return true;
      }
      for (std::string_view p : QUIRKS_PUBLIC_PREFIXES) {
        if (public_id.starts_with(p)) return true;
      }
      if (!has_system && (public_id.starts_with("-//w3c//dtd html 4.01 frameset//") ||
                          public_id.starts_with("-//w3c//dtd html 4.01 transitional//"))) {
        return true;
      }
      return false;
    }
    if (!quoted(system_id)) return true;
    return iequals_ascii(system_id, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd");
  }

  void open_html() {
    StartTag t;
    t.tag = TAG_HTML;
    insert_element(t);
    mode_ = Mode::BEFORE_HEAD;
  }
  void open_head() {
    head_ = insert_implied(TAG_HEAD);
    mode_ = Mode::IN_HEAD;
  }
  void leave_head_for_body() {
    if (mode_ == Mode::IN_HEAD_NOSCRIPT) pop();
    if (mode_ == Mode::IN_HEAD || mode_ == Mode::IN_HEAD_NOSCRIPT) pop();
    insert_implied(TAG_BODY);
    mode_ = Mode::IN_BODY;
  }

  // Brings the tree to the point where body content may be inserted.
  void ensure_body_mode() {
    if (mode_ == Mode::INITIAL) {
      quirks_ = true;
      mode_ = Mode::BEFORE_HTML;
    }
    if (mode_ == Mode::BEFORE_HTML) open_html();
    if (mode_ == Mode::BEFORE_HEAD) open_head();
  }

  // Elements of the head, wherever they appear.
  bool head_element(const StartTag& t) {
    switch (t.tag) {
      case TAG_BASE:
      case TAG_BASEFONT:
      case TAG_BGSOUND:
      case TAG_LINK:
      case TAG_META:
        insert_element(t);
        pop();
        return true;
      case TAG_TITLE:
        insert_element(t);
        start_raw_text("title", true);
        raw_text_mode_ = true;
        return true;
      case TAG_NOFRAMES:
      case TAG_STYLE:
      case TAG_SCRIPT:
        insert_element(t);
        start_raw_text(KNOWN_NAMES[t.tag], false);
        raw_text_mode_ = true;
        return true;
      case TAG_TEMPLATE:
        insert_element(t);
        formatting_.push_back(MARKER);
        return true;
      default:
        return false;
    }
  }

  void on_start_tag(const StartTag& t) {
    flush_table_text();
    if (foreign_content()) {
      const bool breakout = (t.tag < TAG_KNOWN_COUNT && FOREIGN_BREAKOUT.has(t.tag)) ||
                            t.name == "sub" || t.name == "sup" || t.name == "var" ||
                            (t.tag == TAG_FONT && font_breaks_out(t));
      if (!breakout) {
        insert_element(t, n(current()).ns);
        if (t.self_closing) pop();
        return;
      }
      while (!open_.empty() && n(current()).ns != Namespace::HTML &&
             !is_boundary(current(), Scope::DEFAULT)) {
        pop();
      }
    }
    start_tag_in_mode(t);
  }

  static bool font_breaks_out(const StartTag& t) {
    for (const ScratchAttribute& a : *t.attributes) {
      if (a.name == "color" || a.name == "face" || a.name == "size") return true;
    }
    return false;
  }

  void start_tag_in_mode(const StartTag& t) {
    for (;;) {
      switch (mode_) {
        case Mode::INITIAL:
          quirks_ = true;
          mode_ = Mode::BEFORE_HTML;
          continue;
        case Mode::BEFORE_HTML:
          open_html();
          if (t.tag == TAG_HTML) return;
          continue;
        case Mode::BEFORE_HEAD:
          if (t.tag == TAG_HTML) return;
          if (t.tag == TAG_HEAD) {
            head_ = insert_element(t);
            mode_ = Mode::IN_HEAD;
            return;
          }
          open_head();
          continue;
        case Mode::IN_HEAD:
          if (t.tag == TAG_HTML || t.tag == TAG_HEAD) return;
          if (t.tag == TAG_NOSCRIPT) {
            insert_element(t);
            mode_ = Mode::IN_HEAD_NOSCRIPT;
            return;
          }
          if (head_element(t)) return;
          pop();
          mode_ = Mode::AFTER_HEAD;
          continue;
        case Mode::IN_HEAD_NOSCRIPT:
          if (t.tag == TAG_HTML || t.tag == TAG_HEAD || t.tag == TAG_NOSCRIPT) return;
          if (t.tag == TAG_BASEFONT || t.tag == TAG_BGSOUND || t.tag == TAG_LINK ||
              t.tag == TAG_META || t.tag == TAG_NOFRAMES || t.tag == TAG_STYLE) {
            head_element(t);
            return;
          }
          pop();
          mode_ = Mode::IN_HEAD;
          continue;
        case Mode::AFTER_HEAD:
          if (t.tag == TAG_HTML || t.tag == TAG_HEAD) return;
          if (t.tag == TAG_BODY) {
            insert_element(t);
            mode_ = Mode::IN_BODY;
            return;
          }
          if (t.tag == TAG_FRAMESET) {
            insert_element(t);
            mode_ = Mode::IN_FRAMESET;
            return;
          }
          if (t.tag == TAG_BASE || t.tag == TAG_BASEFONT || t.tag == TAG_BGSOUND ||
              t.tag == TAG_LINK || t.tag == TAG_META || t.tag == TAG_NOFRAMES ||
              t.tag == TAG_SCRIPT || t.tag == TAG_STYLE || t.tag == TAG_TEMPLATE ||
              t.tag == TAG_TITLE) {
            push(head_);
            head_element(t);
            if (raw_text_mode_) {
              // The raw text goes into the element just inserted, which stays current; the head
              // leaves the stack once that element is closed.
              head_pending_removal_ = true;
            } else {
              remove_from_stack(head_);
            }
            return;
          }
          insert_implied(TAG_BODY);
          mode_ = Mode::IN_BODY;
          continue;
        case Mode::IN_BODY:
          start_tag_in_body(t);
          return;
        case Mode::IN_TABLE:
          if (start_tag_in_table(t)) continue;
          return;
        case Mode::IN_CAPTION:
          if (TABLE_STARTS_IN_CELL.has(t.tag)) {
            if (!in_scope(TAG_CAPTION, Scope::TABLE)) return;
            generate_implied_end_tags();
            pop_until(TAG_CAPTION);
            clear_formatting_to_marker();
            mode_ = Mode::IN_TABLE;
            continue;
          }
          start_tag_in_body(t);
          return;
        case Mode::IN_COLUMN_GROUP:
          if (t.tag == TAG_HTML) return;
          if (t.tag == TAG_COL) {
            insert_element(t);
            pop();
            return;
          }
          if (t.tag == TAG_TEMPLATE) {
            head_element(t);
            return;
          }
          if (!html_is(current(), TAG_COLGROUP)) return;
          pop();
          mode_ = Mode::IN_TABLE;
          continue;
        case Mode::IN_TABLE_BODY:
          if (t.tag == TAG_TR) {
            clear_back_to({TAG_TBODY, TAG_TFOOT, TAG_THEAD, TAG_TEMPLATE, TAG_HTML});
            insert_element(t);
            mode_ = Mode::IN_ROW;
            return;
          }
          if (t.tag == TAG_TH || t.tag == TAG_TD) {
            clear_back_to({TAG_TBODY, TAG_TFOOT, TAG_THEAD, TAG_TEMPLATE, TAG_HTML});
            insert_implied(TAG_TR);
            mode_ = Mode::IN_ROW;
            continue;
          }
          if (t.tag == TAG_CAPTION || t.tag == TAG_COL || t.tag == TAG_COLGROUP ||
              TABLE_SECTIONS.has(t.tag)) {
            if (!in_scope_if([](std::uint16_t x) { return TABLE_SECTIONS.has(x); }, Scope::TABLE)) {
              return;
            }
            clear_back_to({TAG_TBODY, TAG_TFOOT, TAG_THEAD, TAG_TEMPLATE, TAG_HTML});
            pop();
            mode_ = Mode::IN_TABLE;
            continue;
          }
          if (start_tag_in_table(t)) continue;
          return;
        case Mode::IN_ROW:
          if (t.tag == TAG_TH || t.tag == TAG_TD) {
            clear_back_to({TAG_TR, TAG_TEMPLATE, TAG_HTML});
            insert_element(t);
            mode_ = Mode::IN_CELL;
            formatting_.push_back(MARKER);
            return;
          }
          if (t.tag == TAG_CAPTION || t.tag == TAG_COL || t.tag == TAG_COLGROUP ||
              TABLE_SECTIONS.has(t.tag) || t.tag == TAG_TR) {
            if (!in_scope(TAG_TR, Scope::TABLE)) return;
            clear_back_to({TAG_TR, TAG_TEMPLATE, TAG_HTML});
            pop();
            mode_ = Mode::IN_TABLE_BODY;
            continue;
          }
          if (start_tag_in_table(t)) continue;
          return;
        case Mode::IN_CELL:
          if (TABLE_STARTS_IN_CELL.has(t.tag)) {
            if (!in_scope(TAG_TD, Scope::TABLE) && !in_scope(TAG_TH, Scope::TABLE)) return;
            close_cell();
            continue;
          }
          start_tag_in_body(t);
          return;
        case Mode::IN_SELECT:
        case Mode::IN_SELECT_IN_TABLE:
          if (mode_ == Mode::IN_SELECT_IN_TABLE &&
              (t.tag == TAG_CAPTION || t.tag == TAG_TABLE || TABLE_SECTIONS.has(t.tag) ||
               t.tag == TAG_TR || t.tag == TAG_TD || t.tag == TAG_TH)) {
            pop_until(TAG_SELECT);
            reset_mode();
            continue;
          }
          if (t.tag == TAG_OPTION) {
            if (html_is(current(), TAG_OPTION)) pop();
            insert_element(t);
            return;
          }
          if (t.tag == TAG_OPTGROUP) {
            if (html_is(current(), TAG_OPTION)) pop();
            if (html_is(current(), TAG_OPTGROUP)) pop();
            insert_element(t);
            return;
          }
          if (t.tag == TAG_SELECT) {
            if (!in_scope(TAG_SELECT, Scope::SELECT)) return;
            pop_until(TAG_SELECT);
            reset_mode();
            return;
          }
          if (t.tag == TAG_INPUT || t.tag == TAG_KEYGEN || t.tag == TAG_TEXTAREA) {
            if (!in_scope(TAG_SELECT, Scope::SELECT)) return;
            pop_until(TAG_SELECT);
            reset_mode();
            continue;
          }
          if (t.tag == TAG_SCRIPT || t.tag == TAG_TEMPLATE) head_element(t);
          return;
        case Mode::IN_FRAMESET:
          // A frame page has no text of its own; only its frames and noframes are kept.
          if (t.tag == TAG_FRAMESET && html_is(current(), TAG_FRAMESET)) {
            insert_element(t);
          } else if (t.tag == TAG_FRAME && html_is(current(), TAG_FRAMESET)) {
            insert_element(t);
            pop();
          } else if (t.tag == TAG_NOFRAMES) {
            head_element(t);
          }
          return;
        case Mode::AFTER_BODY:
        case Mode::AFTER_AFTER_BODY:
          if (t.tag == TAG_HTML) return;
          mode_ = Mode::IN_BODY;
          continue;
      }
    }
  }

  void close_cell() {
    generate_implied_end_tags();
    pop_until_if([](std::uint16_t x) { return x == TAG_TD || x == TAG_TH; });
    clear_formatting_to_marker();
    mode_ = Mode::IN_ROW;
  }

  // Returns true when the token is to be handled again in the mode now set.
  bool start_tag_in_table(const StartTag& t) {
    switch (t.tag) {
      case TAG_CAPTION:
        clear_back_to({TAG_TABLE, TAG_TEMPLATE, TAG_HTML});
        formatting_.push_back(MARKER);
        insert_element(t);
        mode_ = Mode::IN_CAPTION;
        return false;
      case TAG_COLGROUP:
        clear_back_to({TAG_TABLE, TAG_TEMPLATE, TAG_HTML});
        insert_element(t);
        mode_ = Mode::IN_COLUMN_GROUP;
        return false;
      case TAG_COL:
        clear_back_to({TAG_TABLE, TAG_TEMPLATE, TAG_HTML});
        insert_implied(TAG_COLGROUP);
        mode_ = Mode::IN_COLUMN_GROUP;
        return true;
      case TAG_TBODY:
      case TAG_TFOOT:
      case TAG_THEAD:
        clear_back_to({TAG_TABLE, TAG_TEMPLATE, TAG_HTML});
        insert_element(t);
        mode_ = Mode::IN_TABLE_BODY;
        return false;
      case TAG_TD:
      case TAG_TH:
      case TAG_TR:
        clear_back_to({TAG_TABLE, TAG_TEMPLATE, TAG_HTML});
        insert_implied(TAG_TBODY);
        mode_ = Mode::IN_TABLE_BODY;
        return true;
      case TAG_TABLE:
        if (!in_scope(TAG_TABLE, Scope::TABLE)) return false;
        pop_until(TAG_TABLE);
        reset_mode();
        return true;
      case TAG_STYLE:
      case TAG_SCRIPT:
      case TAG_TEMPLATE:
        head_element(t);
        return false;
      case TAG_INPUT:
        if (hidden_input(t)) {
          insert_element(t);
          pop();
          return false;
        }
        break;
      case TAG_FORM:
        if (form_ != NONE) return false;
        form_ = insert_element(t);
        pop();
        return false;
      default:
        break;
    }
    foster_parenting_ = true;
    start_tag_in_body(t);
    foster_parenting_ = false;
    return false;
  }

  static bool hidden_input(const StartTag& t) {
    for (const ScratchAttribute& a : *t.attributes) {
      if (a.name == "type") return iequals_ascii(a.value, "hidden");
    }
    return false;
  }

  void start_tag_in_body(const StartTag& t) {
    const std::uint16_t tag = t.tag;
    if (tag >= TAG_KNOWN_COUNT) {
      reconstruct_formatting();
      insert_element(t);
      return;
    }
    if (BLOCKS.has(tag)) {
      close_p_in_button_scope();
      insert_element(t);
      return;
    }
    if (HEADINGS.has(tag)) {
      close_p_in_button_scope();
      if (HEADINGS.has(html_tag(current()))) pop();
      insert_element(t);
      return;
    }
    if (FORMATTING.has(tag)) {
      if (tag == TAG_A) {
        for (std::size_t i = formatting_.size(); i-- > 0;) {
          const std::uint32_t f = formatting_[i];
          if (f == MARKER) break;
          if (html_is(f, TAG_A)) {
            adoption_agency(TAG_A);
            // The link still waiting after that (the last copy when the algorithm gave up on
            // a deep misnesting) is closed, as gumbo does.
            for (std::size_t j = formatting_.size(); j-- > 0;) {
              const std::uint32_t g = formatting_[j];
              if (g == MARKER) break;
              if (html_is(g, TAG_A)) {
                formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(j));
                remove_from_stack(g);
                break;
              }
            }
            break;
          }
        }
      } else if (tag == TAG_NOBR) {
        reconstruct_formatting();
        if (in_scope(TAG_NOBR)) adoption_agency(TAG_NOBR);
      }
      reconstruct_formatting();
      push_formatting(insert_element(t));
      return;
    }
    switch (tag) {
      case TAG_HTML:
      case TAG_BODY:
      case TAG_FRAMESET:
      case TAG_HEAD:
      case TAG_CAPTION:
      case TAG_COL:
      case TAG_COLGROUP:
      case TAG_FRAME:
      case TAG_TBODY:
      case TAG_TD:
      case TAG_TFOOT:
      case TAG_TH:
      case TAG_THEAD:
      case TAG_TR:
        return;
      case TAG_PRE:
      case TAG_LISTING:
        close_p_in_button_scope();
        insert_element(t);
        skip_newline_ = true;
        return;
      case TAG_FORM:
        if (form_ != NONE) return;
        close_p_in_button_scope();
        form_ = insert_element(t);
        return;
      case TAG_LI:
      case TAG_DD:
      case TAG_DT:
        for (std::size_t i = open_.size(); i-- > 0;) {
          const std::uint32_t e = open_[i];
          const std::uint16_t et = html_tag(e);
          const bool closes = tag == TAG_LI ? et == TAG_LI : (et == TAG_DD || et == TAG_DT);
          if (closes) {
            generate_implied_end_tags(et);
            pop_until(et);
            break;
          }
          if (is_special(e) && et != TAG_ADDRESS && et != TAG_DIV && et != TAG_P) break;
        }
        close_p_in_button_scope();
        insert_element(t);
        return;
      case TAG_PLAINTEXT:
        close_p_in_button_scope();
        insert_element(t);
        start_raw_text({}, false);
        raw_text_mode_ = true;
        return;
      case TAG_BUTTON:
        if (in_scope(TAG_BUTTON)) {
          generate_implied_end_tags();
          pop_until(TAG_BUTTON);
        }
        reconstruct_formatting();
        insert_element(t);
        return;
      case TAG_APPLET:
      case TAG_MARQUEE:
      case TAG_OBJECT:
        reconstruct_formatting();
        insert_element(t);
        formatting_.push_back(MARKER);
        return;
      case TAG_TABLE:
        if (!quirks_) close_p_in_button_scope();
        insert_element(t);
        mode_ = Mode::IN_TABLE;
        return;
      case TAG_AREA:
      case TAG_BR:
      case TAG_EMBED:
      case TAG_IMG:
      case TAG_KEYGEN:
      case TAG_WBR:
      case TAG_INPUT:
        reconstruct_formatting();
        insert_element(t);
        pop();
        return;
      case TAG_IMAGE: {
        StartTag img = t;
        img.tag = TAG_IMG;
        reconstruct_formatting();
        insert_element(img);
        pop();
        return;
      }
      case TAG_PARAM:
      case TAG_SOURCE:
      case TAG_TRACK:
        insert_element(t);
        pop();
        return;
      case TAG_HR:
        close_p_in_button_scope();
        insert_element(t);
        pop();
        return;
      case TAG_TEXTAREA:
        insert_element(t);
        start_raw_text("textarea", true);
        raw_text_mode_ = true;
        skip_newline_ = true;
        return;
      case TAG_XMP:
        close_p_in_button_scope();
        reconstruct_formatting();
        insert_element(t);
        start_raw_text("xmp", false);
        raw_text_mode_ = true;
        return;
      case TAG_IFRAME:
      case TAG_NOEMBED:
        if (tag == TAG_IFRAME) reconstruct_formatting();
        insert_element(t);
        start_raw_text(KNOWN_NAMES[tag], false);
        raw_text_mode_ = true;
        return;
      case TAG_SELECT:
        reconstruct_formatting();
        insert_element(t);
        mode_ = (mode_ == Mode::IN_TABLE || mode_ == Mode::IN_CAPTION ||
                 mode_ == Mode::IN_TABLE_BODY || mode_ == Mode::IN_ROW || mode_ == Mode::IN_CELL)
                    ? Mode::IN_SELECT_IN_TABLE
                    : Mode::IN_SELECT;
        return;
      case TAG_OPTGROUP:
      case TAG_OPTION:
        if (html_is(current(), TAG_OPTION)) pop();
        reconstruct_formatting();
        insert_element(t);
        return;
      case TAG_RB:
      case TAG_RTC:
        if (in_scope(TAG_RUBY)) generate_implied_end_tags();
        insert_element(t);
        return;
      case TAG_RP:
      case TAG_RT:
        if (in_scope(TAG_RUBY)) generate_implied_end_tags(TAG_RTC);
        insert_element(t);
        return;
      case TAG_MATH:
      case TAG_SVG:
        reconstruct_formatting();
        insert_element(t, tag == TAG_SVG ? Namespace::SVG : Namespace::MATHML);
        if (t.self_closing) pop();
        return;
      default:
        if (head_element(t)) return;
        reconstruct_formatting();
        insert_element(t);
        return;
    }
  }

  void on_end_tag(std::uint16_t tag, std::string_view name) {
    flush_table_text();
    if (raw_text_mode_) {
      pop();
      raw_text_mode_ = false;
      if (head_pending_removal_) {
        remove_from_stack(head_);
        head_pending_removal_ = false;
      }
      return;
    }
    if (!open_.empty() && n(current()).ns != Namespace::HTML) {
      for (std::size_t i = open_.size(); i-- > 0;) {
        const std::uint32_t e = open_[i];
        if (n(e).ns == Namespace::HTML) break;
        if (doc_.tag_name(n(e).tag) == name) {
          while (open_.size() > i) pop();
          return;
        }
      }
    }
    end_tag_in_mode(tag);
  }

  void end_tag_in_mode(std::uint16_t tag) {
    for (;;) {
      switch (mode_) {
        case Mode::INITIAL:
        case Mode::BEFORE_HTML:
        case Mode::BEFORE_HEAD:
          if (tag != TAG_HEAD && tag != TAG_BODY && tag != TAG_HTML && tag != TAG_BR) return;
          ensure_body_mode();
          continue;
        case Mode::IN_HEAD:
          if (tag == TAG_HEAD) {
            pop();
            mode_ = Mode::AFTER_HEAD;
            return;
          }
          if (tag == TAG_TEMPLATE) {
            end_template();
            return;
          }
          if (tag != TAG_BODY && tag != TAG_HTML && tag != TAG_BR) return;
          pop();
          mode_ = Mode::AFTER_HEAD;
          continue;
        case Mode::IN_HEAD_NOSCRIPT:
          if (tag == TAG_NOSCRIPT) {
            pop();
            mode_ = Mode::IN_HEAD;
            return;
          }
          if (tag != TAG_BR) return;
          pop();
          mode_ = Mode::IN_HEAD;
          continue;
        case Mode::AFTER_HEAD:
          if (tag == TAG_TEMPLATE) {
            end_template();
            return;
          }
          if (tag != TAG_BODY && tag != TAG_HTML && tag != TAG_BR) return;
          insert_implied(TAG_BODY);
          mode_ = Mode::IN_BODY;
          continue;
        case Mode::IN_BODY:
          end_tag_in_body(tag);
          return;
        case Mode::IN_TABLE:
          if (end_tag_in_table(tag)) continue;
          return;
        case Mode::IN_CAPTION:
          if (tag == TAG_CAPTION || tag == TAG_TABLE) {
            if (!in_scope(TAG_CAPTION, Scope::TABLE)) return;
            generate_implied_end_tags();
            pop_until(TAG_CAPTION);
            clear_formatting_to_marker();
            mode_ = Mode::IN_TABLE;
            if (tag == TAG_CAPTION) return;
            continue;
          }
          if (tag == TAG_BODY || tag == TAG_COL || tag == TAG_COLGROUP || tag == TAG_HTML ||
              TABLE_SECTIONS.has(tag) || tag == TAG_TD || tag == TAG_TH || tag == TAG_TR) {
            return;
          }
          end_tag_in_body(tag);
          return;
        case Mode::IN_COLUMN_GROUP:
          if (tag == TAG_COLGROUP) {
            if (html_is(current(), TAG_COLGROUP)) {
              pop();
              mode_ = Mode::IN_TABLE;
            }
            return;
          }
          if (tag == TAG_COL) return;
          if (tag == TAG_TEMPLATE) {
            end_template();
            return;
          }
          if (!html_is(current(), TAG_COLGROUP)) return;
          pop();
          mode_ = Mode::IN_TABLE;
          continue;
        case Mode::IN_TABLE_BODY:
          if (TABLE_SECTIONS.has(tag)) {
            if (!in_scope(tag, Scope::TABLE)) return;
            clear_back_to({TAG_TBODY, TAG_TFOOT, TAG_THEAD, TAG_TEMPLATE, TAG_HTML});
            pop();
            mode_ = Mode::IN_TABLE;
            return;
          }
          if (tag == TAG_TABLE) {
            if (!in_scope_if([](std::uint16_t x) { return TABLE_SECTIONS.has(x); }, Scope::TABLE)) {
              return;
            }
            clear_back_to({TAG_TBODY, TAG_TFOOT, TAG_THEAD, TAG_TEMPLATE, TAG_HTML});
            pop();
            mode_ = Mode::IN_TABLE;
            continue;
          }
          if (tag == TAG_BODY || tag == TAG_CAPTION || tag == TAG_COL || tag == TAG_COLGROUP ||
              tag == TAG_HTML || tag == TAG_TD || tag == TAG_TH || tag == TAG_TR) {
            return;
          }
          if (end_tag_in_table(tag)) continue;
          return;
        case Mode::IN_ROW:
          if (tag == TAG_TR) {
            if (!in_scope(TAG_TR, Scope::TABLE)) return;
            clear_back_to({TAG_TR, TAG_TEMPLATE, TAG_HTML});
            pop();
            mode_ = Mode::IN_TABLE_BODY;
            return;
          }
          if (tag == TAG_TABLE) {
            if (!in_scope(TAG_TR, Scope::TABLE)) return;
            clear_back_to({TAG_TR, TAG_TEMPLATE, TAG_HTML});
            pop();
            mode_ = Mode::IN_TABLE_BODY;
            continue;
          }
          if (TABLE_SECTIONS.has(tag)) {
            if (!in_scope(tag, Scope::TABLE)) return;
            if (!in_scope(TAG_TR, Scope::TABLE)) return;
            clear_back_to({TAG_TR, TAG_TEMPLATE, TAG_HTML});
            pop();
            mode_ = Mode::IN_TABLE_BODY;
            continue;
          }
          if (tag == TAG_BODY || tag == TAG_CAPTION || tag == TAG_COL || tag == TAG_COLGROUP ||
              tag == TAG_HTML || tag == TAG_TD || tag == TAG_TH) {
            return;
          }
          if (end_tag_in_table(tag)) continue;
          return;
        case Mode::IN_CELL:
          if (tag == TAG_TD || tag == TAG_TH) {
            if (!in_scope(tag, Scope::TABLE)) return;
            generate_implied_end_tags();
            pop_until(tag);
            clear_formatting_to_marker();
            mode_ = Mode::IN_ROW;
            return;
          }
          if (tag == TAG_BODY || tag == TAG_CAPTION || tag == TAG_COL || tag == TAG_COLGROUP ||
              tag == TAG_HTML) {
            return;
          }
          if (tag == TAG_TABLE || TABLE_SECTIONS.has(tag) || tag == TAG_TR) {
            if (!in_scope(tag, Scope::TABLE)) return;
            close_cell();
            continue;
          }
          end_tag_in_body(tag);
          return;
        case Mode::IN_SELECT:
        case Mode::IN_SELECT_IN_TABLE:
          if (mode_ == Mode::IN_SELECT_IN_TABLE &&
              (tag == TAG_CAPTION || tag == TAG_TABLE || TABLE_SECTIONS.has(tag) || tag == TAG_TR ||
               tag == TAG_TD || tag == TAG_TH)) {
            if (!in_scope(tag, Scope::TABLE)) return;
            pop_until(TAG_SELECT);
            reset_mode();
            continue;
          }
          if (tag == TAG_OPTGROUP) {
            if (html_is(current(), TAG_OPTION) && open_.size() > 1 &&
                html_is(open_[open_.size() - 2], TAG_OPTGROUP)) {
              pop();
            }
            if (html_is(current(), TAG_OPTGROUP)) pop();
            return;
          }
          if (tag == TAG_OPTION) {
            if (html_is(current(), TAG_OPTION)) pop();
            return;
          }
          if (tag == TAG_SELECT) {
            if (!in_scope(TAG_SELECT, Scope::SELECT)) return;
            pop_until(TAG_SELECT);
            reset_mode();
            return;
          }
          if (tag == TAG_TEMPLATE) end_template();
          return;
        case Mode::IN_FRAMESET:
          if (tag == TAG_FRAMESET && html_is(current(), TAG_FRAMESET)) pop();
          return;
        case Mode::AFTER_BODY:
          if (tag == TAG_HTML) {
            mode_ = Mode::AFTER_AFTER_BODY;
            return;
          }
          mode_ = Mode::IN_BODY;
          continue;
        case Mode::AFTER_AFTER_BODY:
          mode_ = Mode::IN_BODY;
          continue;
      }
    }
  }

  bool end_tag_in_table(std::uint16_t tag) {
    if (tag == TAG_TABLE) {
      if (!in_scope(TAG_TABLE, Scope::TABLE)) return false;
      pop_until(TAG_TABLE);
      reset_mode();
      return false;
    }
    if (tag == TAG_BODY || tag == TAG_CAPTION || tag == TAG_COL || tag == TAG_COLGROUP ||
        tag == TAG_HTML || TABLE_SECTIONS.has(tag) || tag == TAG_TD || tag == TAG_TH ||
        tag == TAG_TR) {
      return false;
    }
    if (tag == TAG_TEMPLATE) {
      end_template();
      return false;
    }
    foster_parenting_ = true;
    end_tag_in_body(tag);
    foster_parenting_ = false;
    return false;
  }

  void end_template() {
    if (stack_index_of_tag(TAG_TEMPLATE) == NONE) return;
    generate_implied_end_tags();
    pop_until(TAG_TEMPLATE);
    clear_formatting_to_marker();
    reset_mode();
  }
  std::size_t stack_index_of_tag(std::uint16_t tag) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (html_is(open_[i], tag)) return i;
    }
    return NONE;
  }

  void end_tag_in_body(std::uint16_t tag) {
    if (tag >= TAG_KNOWN_COUNT) {
      any_other_end_tag(tag);
      return;
    }
    if (BLOCK_ENDS.has(tag)) {
      if (!in_scope(tag)) return;
      generate_implied_end_tags();
      pop_until(tag);
      return;
    }
    if (HEADINGS.has(tag)) {
      auto heading = [](std::uint16_t x) { return HEADINGS.has(x); };
      if (!in_scope_if(heading, Scope::DEFAULT)) return;
      generate_implied_end_tags();
      pop_until_if(heading);
      return;
    }
    if (FORMATTING.has(tag)) {
      adoption_agency(tag);
      return;
    }
    switch (tag) {
      case TAG_BODY:
        if (in_scope(TAG_BODY)) mode_ = Mode::AFTER_BODY;
        return;
      case TAG_HTML:
        if (in_scope(TAG_BODY)) {
          mode_ = Mode::AFTER_BODY;
          end_tag_in_mode(tag);
        }
        return;
      case TAG_FORM: {
        const std::uint32_t form = form_;
        form_ = NONE;
        if (form == NONE || !on_stack_[form]) return;
        // In scope: nothing that bounds the default scope stands between it and the top.
        for (std::size_t i = open_.size(); i-- > 0;) {
          if (open_[i] == form) break;
          if (is_boundary(open_[i], Scope::DEFAULT)) return;
        }
        generate_implied_end_tags();
        remove_from_stack(form);
        return;
      }
      case TAG_P:
        if (!in_scope(TAG_P, Scope::BUTTON)) insert_implied(TAG_P);
        close_p();
        return;
      case TAG_LI:
        if (!in_scope(TAG_LI, Scope::LIST_ITEM)) return;
        generate_implied_end_tags(TAG_LI);
        pop_until(TAG_LI);
        return;
      case TAG_DD:
      case TAG_DT:
        if (!in_scope(tag)) return;
        generate_implied_end_tags(tag);
        pop_until(tag);
        return;
      case TAG_APPLET:
      case TAG_MARQUEE:
      case TAG_OBJECT:
        if (!in_scope(tag)) return;
        generate_implied_end_tags();
        pop_until(tag);
        clear_formatting_to_marker();
        return;
      case TAG_BR: {
        StartTag br;
        br.tag = TAG_BR;
        reconstruct_formatting();
        insert_element(br);
        pop();
        return;
      }
      case TAG_TEMPLATE:
        end_template();
        return;
      default:
        any_other_end_tag(tag);
        return;
    }
  }

  // ---- tokenizer ----------------------------------------------------------------------------

  void check_cancel() {
    if (cancel_ != nullptr && ++tokens_ % CANCEL_CHECK_EVERY == 0 && cancel_->load()) {
      throw WalkCancelled();
    }
  }

  void emit_text(std::string_view raw, bool references) {
    if (skip_newline_) {
      skip_newline_ = false;
      if (!raw.empty() && raw[0] == '\n') raw.remove_prefix(1);
    }
    if (raw.empty()) return;
    const bool has_nul = raw.find('\0') != std::string_view::npos;
    if ((!references || raw.find('&') == std::string_view::npos) && !has_nul) {
      on_text(raw);
      return;
    }
    text_scratch_ = references ? text::decode_html_entities(raw) : std::string(raw);
    if (has_nul) std::erase(text_scratch_, '\0');
    on_text(text_scratch_);
  }

  std::uint16_t tag_number(std::string_view name) {
    const std::uint16_t t = known_tags().find(name);
    if (t != HtmlDocument::NONE_TAG) return t;
    auto it = other_numbers_.find(std::string(name));
    if (it != other_numbers_.end()) return it->second;
    const auto number = static_cast<std::uint16_t>(TAG_KNOWN_COUNT + doc_.other_tags_.size());
    if (number == HtmlDocument::NONE_TAG) throw PageRefused(PAGE_TOO_DEEP_ERROR);
    doc_.other_tags_.emplace_back(name);
    other_numbers_.emplace(std::string(name), number);
    return number;
  }

  // The text up to the end tag of the raw text element, then that end tag.
  void raw_text() {
    const std::size_t size = in_.size();
    if (raw_name_.empty()) {  // plaintext: the rest of the page
      emit_text(in_.substr(pos_), false);
      pos_ = size;
      return;
    }
    std::size_t at = pos_;
    for (;;) {
      const std::size_t lt = in_.find("</", at);
      if (lt == std::string_view::npos) {
        emit_text(in_.substr(pos_), raw_references_);
        pos_ = size;
        return;
      }
      const std::size_t after = lt + 2 + raw_name_.size();
      if (after <= size && iequals_ascii(in_.substr(lt + 2, raw_name_.size()), raw_name_) &&
          (after == size || is_space(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
        emit_text(in_.substr(pos_, lt - pos_), raw_references_);
        pos_ = lt;
        raw_ = false;
        return;
      }
      at = lt + 2;
    }
  }

  void tokenize() {
    const std::size_t size = in_.size();
    while (pos_ < size) {
      check_cancel();
      if (raw_) {
        raw_text();
        continue;
      }
      if (in_[pos_] != '<') {
        const void* lt = std::memchr(in_.data() + pos_, '<', size - pos_);
        const std::size_t end =
            lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - in_.data()) : size;
        emit_text(in_.substr(pos_, end - pos_), true);
        pos_ = end;
        continue;
      }
      const char next = pos_ + 1 < size ? in_[pos_ + 1] : '\0';
      if (is_alpha(next)) {
        tag(false);
      } else if (next == '/') {
        const char third = pos_ + 2 < size ? in_[pos_ + 2] : '\0';
        if (is_alpha(third)) {
          tag(true);
        } else if (third == '>') {
          pos_ += 3;
        } else if (pos_ + 2 >= size) {
          emit_text(in_.substr(pos_), false);
          pos_ = size;
        } else {
          bogus_comment(pos_ + 2);
        }
      } else if (next == '!') {
        if (in_.substr(pos_ + 2, 2) == "--") {
          comment();
        } else if (istarts_with(in_.substr(pos_ + 2), "doctype")) {
          const std::size_t gt = in_.find('>', pos_ + 9);
          const std::size_t end = gt == std::string_view::npos ? size : gt;
          on_doctype(in_.substr(pos_ + 9, end - pos_ - 9));
          pos_ = gt == std::string_view::npos ? size : gt + 1;
        } else {
          bogus_comment(pos_ + 2);
        }
      } else if (next == '?') {
        bogus_comment(pos_ + 1);
      } else {
        emit_text(in_.substr(pos_, 1), false);
        ++pos_;
      }
    }
    if (raw_text_mode_) {
      pop();
      raw_text_mode_ = false;
    }
  }

  void bogus_comment(std::size_t from) {
    const std::size_t gt = in_.find('>', from);
    pos_ = gt == std::string_view::npos ? in_.size() : gt + 1;
    on_comment();
  }

  void comment() {
    const std::size_t start = pos_ + 4;
    const std::string_view rest = in_.substr(start);
    if (rest.starts_with(">")) {
      pos_ = start + 1;
    } else if (rest.starts_with("->")) {
      pos_ = start + 2;
    } else {
      std::size_t end = in_.size();
      std::size_t skip = 0;
      for (std::size_t at = start; (at = in_.find("--", at)) != std::string_view::npos; ++at) {
        if (at + 2 < in_.size() && in_[at + 2] == '>') {
          end = at;
          skip = 3;
          break;
        }
        if (at + 3 < in_.size() && in_[at + 2] == '!' && in_[at + 3] == '>') {
          end = at;
          skip = 4;
          break;
        }
      }
      pos_ = end + skip;
      if (pos_ > in_.size()) pos_ = in_.size();
    }
    on_comment();
  }

  // A start or end tag at pos_; a tag cut off by the end of the page is dropped.
  void tag(bool end) {
    const std::size_t size = in_.size();
    std::size_t i = pos_ + (end ? 2 : 1);
    name_.clear();
    while (i < size && !is_space(in_[i]) && in_[i] != '/' && in_[i] != '>') {
      const char c = in_[i++];
      if (c == '\0') {
        name_ += "\xEF\xBF\xBD";
      } else {
        name_ += lower(c);
      }
    }
    attributes_used_ = 0;
    bool self_closing = false;
    for (;;) {
      while (i < size && is_space(in_[i])) ++i;
      if (i >= size) {
        pos_ = size;
        return;
      }
      if (in_[i] == '>') {
        ++i;
        break;
      }
      if (in_[i] == '/') {
        ++i;
        if (i < size && in_[i] == '>') {
          self_closing = true;
          ++i;
          break;
        }
        continue;
      }
      // An attribute name; its first character may be '='.
      std::string& aname = next_attribute_name();
      aname += lower(in_[i++]);
      while (i < size && !is_space(in_[i]) && in_[i] != '/' && in_[i] != '>' && in_[i] != '=') {
        aname += lower(in_[i++]);
      }
      std::size_t j = i;
      while (j < size && is_space(in_[j])) ++j;
      std::string& avalue = attributes_[attributes_used_ - 1].value;
      if (j < size && in_[j] == '=') {
        i = j + 1;
        while (i < size && is_space(in_[i])) ++i;
        if (i >= size) {
          pos_ = size;
          return;
        }
        std::string_view raw;
        if (in_[i] == '"' || in_[i] == '\'') {
          const std::size_t close = in_.find(in_[i], i + 1);
          if (close == std::string_view::npos) {
            pos_ = size;
            return;
          }
          raw = in_.substr(i + 1, close - i - 1);
          i = close + 1;
        } else {
          const std::size_t from = i;
          while (i < size && !is_space(in_[i]) && in_[i] != '>') ++i;
          raw = in_.substr(from, i - from);
        }
        if (raw.find('&') == std::string_view::npos) {
          avalue.assign(raw);
        } else {
          avalue = text::decode_html_attribute(raw);
        }
      } else {
        i = j;
      }
      // A repeated attribute is dropped.
      for (std::size_t k = 0; k + 1 < attributes_used_; ++k) {
        if (attributes_[k].name == aname) {
          --attributes_used_;
          break;
        }
      }
    }
    pos_ = i;
    if (name_.empty()) return;
    const std::uint16_t number = tag_number(name_);
    if (end) {
      on_end_tag(number, name_);
      return;
    }
    attribute_view_.assign(attributes_.begin(),
                           attributes_.begin() + static_cast<std::ptrdiff_t>(attributes_used_));
    StartTag t;
    t.tag = number;
    t.name = name_;
    t.self_closing = self_closing;
    t.attributes = &attribute_view_;
    on_start_tag(t);
  }

  std::string& next_attribute_name() {
    if (attributes_used_ == attributes_.size()) attributes_.emplace_back();
    ScratchAttribute& a = attributes_[attributes_used_++];
    a.name.clear();
    a.value.clear();
    return a.name;
  }

  HtmlDocument& doc_;
  std::string_view in_;
  const std::atomic<bool>* cancel_;
  std::size_t pos_ = 0;
  std::size_t tokens_ = 0;

  Mode mode_ = Mode::INITIAL;
  bool quirks_ = false;
  bool foster_parenting_ = false;
  bool raw_text_mode_ = false;
  bool head_pending_removal_ = false;
  bool skip_newline_ = false;
  std::uint32_t head_ = NONE;
  std::uint32_t form_ = NONE;
  std::vector<std::uint32_t> open_;
  std::vector<std::uint32_t> formatting_;
  std::vector<std::uint8_t> on_stack_;
  std::string table_text_;

  bool raw_ = false;
  bool raw_references_ = false;
  std::string_view raw_name_;
  std::string name_;
  std::string text_scratch_;
  std::vector<ScratchAttribute> attributes_;
  std::size_t attributes_used_ = 0;
  std::vector<ScratchAttribute> attribute_view_;
  std::unordered_map<std::string, std::uint16_t> other_numbers_;
};

HtmlDocument::HtmlDocument(std::string_view html, const std::atomic<bool>* cancel) {
  // Every tag gives at most one element and one text node in most pages; reserving for that
  // avoids copying the node array as it grows.
  const auto tags = static_cast<std::size_t>(std::count(html.begin(), html.end(), '<'));
  nodes_.reserve(2 * tags + 16);
  std::string normalized;
  if (html.find('\r') != std::string_view::npos) {
    // Line breaks are normalized before tokenizing: CR LF and a lone CR both become LF.
    normalized.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
      if (html[i] == '\r') {
        normalized += '\n';
        if (i + 1 < html.size() && html[i + 1] == '\n') ++i;
      } else {
        normalized += html[i];
      }
    }
    html = normalized;
  }
  TreeBuilder builder(*this, html, cancel);
  builder.run();
}

bool HtmlDocument::attribute(std::uint32_t i, std::string_view name,
                             std::string_view& value) const {
  const Node& e = nodes_[i];
  if (e.kind != NodeKind::ELEMENT) return false;
  const std::string_view buf = buffer_;
  for (std::uint32_t k = 0; k < e.count; ++k) {
    const Attribute& a = attributes_[e.first + k];
    if (buf.substr(a.name_first, a.name_size) == name) {
      value = buf.substr(a.value_first, a.value_size);
      return true;
    }
  }
  return false;
}

std::string_view HtmlDocument::tag_name(std::uint16_t tag) const {
  if (tag < TAG_KNOWN_COUNT) return KNOWN_NAMES[tag];
  return other_tags_[tag - TAG_KNOWN_COUNT];
}

std::uint16_t HtmlDocument::find_tag(std::string_view lower_name) const {
  const std::uint16_t t = known_tags().find(lower_name);
  if (t != NONE_TAG) return t;
  for (std::size_t i = 0; i < other_tags_.size(); ++i) {
    if (other_tags_[i] == lower_name) return static_cast<std::uint16_t>(TAG_KNOWN_COUNT + i);
  }
  return NONE_TAG;
}

std::size_t HtmlDocument::bytes_held() const {
  return nodes_.capacity() * sizeof(Node) + attributes_.capacity() * sizeof(Attribute) +
         buffer_.capacity();
}

}  // namespace norta::sources::detail
