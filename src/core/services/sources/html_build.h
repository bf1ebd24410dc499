/*
 * Declares the vocabulary the HTML tree builder shares: constant tag sets as bit masks, the
 * insertion modes, the token structs and the TreeBuilder class. TreeBuilder appends nodes to the
 * HtmlDocument's node vector and refers to them by index. open_ is the stack of open elements,
 * on_stack_ a per-node flag kept in step by push and pop, and formatting_ the active formatting
 * list, in which MARKER entries bound scopes. run() creates the document node, tokenizes the whole
 * input so each token drives the mode handlers, then flushes pending table text. Depth and cancel
 * checks throw, so a refused or cancelled page ends the build by exception.
 */
#pragma once
// What the parts of the HTML tree builder share: the tag sets, the insertion modes and the
// builder itself, whose rules are spread over the html_build_*.cpp files and html_tokenizer.cpp.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/sources/html_document.h"
#include "services/sources/html_prescan.h"
#include "services/sources/html_tree.h"

namespace norta::sources::detail {

// Indexed by tag number, as start_tag_in_body does with KNOWN_NAMES[tag]; the entries follow the
// order of html_tags.inc, and a list longer than TAG_KNOWN_COUNT does not compile.
inline constexpr std::array<std::string_view, TAG_KNOWN_COUNT> KNOWN_NAMES{
#define NORTA_HTML_TAG(id, name) name,
#include "services/sources/html_tags.inc"
#undef NORTA_HTML_TAG
};

// A set of tag numbers, as a bit mask over the known tags.
class TagMask final {
 public:
  // Each tag sets bit t % 64 of word t / 64; tag 70, for example, sets bit 6 of word 1. Being
  // constexpr, the masks below are built at compile time.
  constexpr TagMask(std::initializer_list<Tag> tags) {
    for (Tag t : tags) bits_[t / 64] |= std::uint64_t{1} << (t % 64);
  }
  // Takes any 16-bit number, not only Tag: numbers at or above TAG_KNOWN_COUNT answer false before
  // any word is read, so the sets can be asked about unknown elements.
  constexpr bool has(std::uint16_t t) const {
    return t < TAG_KNOWN_COUNT && (bits_[t / 64] >> (t % 64) & 1u) != 0;
  }

 private:
  // One bit per known tag, rounded up to whole 64-bit words, all starting at zero.
  std::array<std::uint64_t, (TAG_KNOWN_COUNT + 63) / 64> bits_{};
};

// Elements start_tag_in_body records in the active formatting list, and whose end tags
// end_tag_in_body hands to adoption_agency.
inline constexpr TagMask FORMATTING{TAG_A,      TAG_B,      TAG_BIG,  TAG_CODE, TAG_EM,
                                    TAG_FONT,   TAG_I,      TAG_NOBR, TAG_S,    TAG_SMALL,
                                    TAG_STRIKE, TAG_STRONG, TAG_TT,   TAG_U};
inline constexpr TagMask SPECIAL{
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
inline constexpr TagMask BLOCKS{
    TAG_ADDRESS, TAG_ARTICLE, TAG_ASIDE,   TAG_BLOCKQUOTE, TAG_CENTER,     TAG_DETAILS,
    TAG_DIR,     TAG_DIV,     TAG_DL,      TAG_FIELDSET,   TAG_FIGCAPTION, TAG_FIGURE,
    TAG_FOOTER,  TAG_HEADER,  TAG_HGROUP,  TAG_MAIN,       TAG_MENU,       TAG_NAV,
    TAG_OL,      TAG_P,       TAG_SECTION, TAG_SUMMARY,    TAG_UL};
// End tags that close back to their element when it is in scope.
inline constexpr TagMask BLOCK_ENDS{
    TAG_ADDRESS, TAG_ARTICLE, TAG_ASIDE,   TAG_BLOCKQUOTE, TAG_BUTTON,     TAG_CENTER, TAG_DETAILS,
    TAG_DIR,     TAG_DIV,     TAG_DL,      TAG_FIELDSET,   TAG_FIGCAPTION, TAG_FIGURE, TAG_FOOTER,
    TAG_HEADER,  TAG_HGROUP,  TAG_LISTING, TAG_MAIN,       TAG_MENU,       TAG_NAV,    TAG_OL,
    TAG_PRE,     TAG_SECTION, TAG_SUMMARY, TAG_UL};
// A heading start tag pops a heading that is the current node, and a heading end tag closes the
// nearest open heading of any level.
inline constexpr TagMask HEADINGS{TAG_H1, TAG_H2, TAG_H3, TAG_H4, TAG_H5, TAG_H6};
inline constexpr TagMask IMPLIED_END{TAG_DD, TAG_DT, TAG_LI, TAG_OPTGROUP, TAG_OPTION,
                                     TAG_P,  TAG_RB, TAG_RP, TAG_RT,       TAG_RTC};
inline constexpr TagMask DEFAULT_SCOPE{TAG_APPLET, TAG_CAPTION, TAG_HTML,   TAG_TABLE,   TAG_TD,
                                       TAG_TH,     TAG_MARQUEE, TAG_OBJECT, TAG_TEMPLATE};
inline constexpr TagMask TABLE_SCOPE{TAG_HTML, TAG_TABLE, TAG_TEMPLATE};
inline constexpr TagMask TABLE_SECTIONS{TAG_TBODY, TAG_TFOOT, TAG_THEAD};
inline constexpr TagMask FOSTER_TARGETS{TAG_TABLE, TAG_TBODY, TAG_TFOOT, TAG_THEAD, TAG_TR};
inline constexpr TagMask TABLE_STARTS_IN_CELL{TAG_CAPTION, TAG_COL, TAG_COLGROUP, TAG_TBODY, TAG_TD,
                                              TAG_TFOOT,   TAG_TH,  TAG_THEAD,    TAG_TR};
// Start tags that leave svg or math content for HTML content.
inline constexpr TagMask FOREIGN_BREAKOUT{
    TAG_B,      TAG_BIG,    TAG_BLOCKQUOTE, TAG_BODY,    TAG_BR,   TAG_CENTER, TAG_CODE,
    TAG_DD,     TAG_DIV,    TAG_DL,         TAG_DT,      TAG_EM,   TAG_EMBED,  TAG_H1,
    TAG_H2,     TAG_H3,     TAG_H4,         TAG_H5,      TAG_H6,   TAG_HEAD,   TAG_HR,
    TAG_I,      TAG_IMG,    TAG_LI,         TAG_LISTING, TAG_MENU, TAG_META,   TAG_NOBR,
    TAG_OL,     TAG_P,      TAG_PRE,        TAG_RUBY,    TAG_S,    TAG_SMALL,  TAG_SPAN,
    TAG_STRONG, TAG_STRIKE, TAG_TABLE,      TAG_TT,      TAG_U,    TAG_UL};

// The deepest nesting a page may reach below its body, and how many formatting elements may wait
// to be reopened, before it is refused: real pages stay far below, and the work per token
// stays bounded.
inline constexpr std::size_t MAX_BUILD_DEPTH = MAX_PARSE_NESTING + 2;  // html and body above
inline constexpr std::size_t MAX_FORMATTING_ENTRIES = 2 * MAX_PARSE_NESTING;
// check_cancel reads the cancel flag once per this many calls, so a cancellation is noticed within
// at most 2048 further calls.
inline constexpr std::size_t CANCEL_CHECK_EVERY = 2048;

// The five whitespace characters of HTML; vertical tab is not among them, unlike std::isspace.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// ASCII-only and independent of locale, so bytes of UTF-8 sequences are never altered.
inline char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Case-insensitive for ASCII letters only; different sizes return false at once.
inline bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
inline bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}
// Count of leading whitespace bytes; equals s.size() when s is empty or all whitespace.
inline std::size_t leading_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// Raw text elements such as textarea, xmp and iframe do not switch to a mode of their own;
// start_tag_in_body sets raw_text_mode_ together with start_raw_text instead and leaves mode_ as
// it is.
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

// name and attributes do not own their data; tag and attributes default to 0 and null, as in the
// br that end_tag_in_body builds for an end tag.
struct StartTag {
  std::uint16_t tag = 0;
  std::string_view name;
  bool self_closing = false;
  const std::vector<ScratchAttribute>* attributes = nullptr;
};

// The tokenizer and the tree construction rules, run once over a page.
class TreeBuilder final {
 public:
  // doc and html are held by reference and view and must outlive the builder; cancel may be null,
  // which turns off the cancel checks.
  TreeBuilder(HtmlDocument& doc, std::string_view html, const std::atomic<bool>* cancel)
      : doc_(doc), in_(html), cancel_(cancel) {}

  // Meant to run once on an empty document, so the document node gets index 0.
  void run() {
    doc_.nodes_.emplace_back();  // the document
    // on_stack_ holds one flag per node index; the document node was added directly, so its flag,
    // 0 for not open, is added by hand.
    on_stack_.push_back(0);
    tokenize();
    // Table text still held when the input ends would be lost without this final flush.
    flush_table_text();
  }

 private:
  using Node = HtmlDocument::Node;
  static constexpr std::uint32_t NONE = HtmlDocument::NONE;
  // Stored in formatting_ in place of a node index to bound a formatting scope; the searches over
  // that list stop when they reach it.
  static constexpr std::uint32_t MARKER = NONE - 1;

  // ---- nodes ----------------------------------------------------------------------------

  Node& n(std::uint32_t i) { return doc_.nodes_[i]; }
  // Matches only in the HTML namespace, so an svg or math element with the same tag number never
  // counts.
  bool html_is(std::uint32_t i, std::uint16_t tag) {
    const Node& x = doc_.nodes_[i];
    return x.ns == Namespace::HTML && x.tag == tag;
  }
  // Foreign elements give NONE_TAG, so comparisons with HTML tag numbers fail for them.
  std::uint16_t html_tag(std::uint32_t i) {
    const Node& x = doc_.nodes_[i];
    return x.ns == Namespace::HTML ? x.tag : HtmlDocument::NONE_TAG;
  }

  std::uint32_t new_node(NodeKind kind);

  std::uint32_t create_element(std::uint16_t tag, Namespace ns,
                               const std::vector<ScratchAttribute>* attributes);
  std::uint32_t clone(std::uint32_t e);
  void detach(std::uint32_t c);
  void insert_child(std::uint32_t parent, std::uint32_t c, std::uint32_t before);

  struct Place {
    std::uint32_t parent;
    std::uint32_t before;
  };

  Place place_for(std::uint32_t target);

  // open_ must not be empty when this is called.
  std::uint32_t current() const { return open_.back(); }

  // The depth test comes before any change, so a refused page leaves open_ and on_stack_ in step;
  // with MAX_PARSE_NESTING = N, the push that would make open_ hold N + 3 elements throws.
  void push(std::uint32_t e) {
    if (open_.size() >= MAX_BUILD_DEPTH) throw PageRefused(PAGE_TOO_DEEP_ERROR);
    open_.push_back(e);
    on_stack_[e] = 1;
  }
  // The flag is cleared before the pop so on_stack_ stays in step with open_; the stack must not
  // be empty.
  void pop() {
    on_stack_[open_.back()] = 0;
    open_.pop_back();
  }

  std::uint32_t insert_element(const StartTag& t, Namespace ns = Namespace::HTML);
  std::uint32_t insert_implied(std::uint16_t tag);
  void insert_text_at(Place at, std::string_view s);
  void insert_text(std::string_view s) { insert_text_at(place_for(current()), s); }

  void insert_comment();

  // ---- scopes and the stack ---------------------------------------------------------------

  enum class Scope { DEFAULT, LIST_ITEM, BUTTON, TABLE, SELECT };

  bool is_boundary(std::uint32_t e, Scope scope);

  // Walks from the top down, and a match is tested before the boundary, so an element that is
  // itself a boundary of the scope is still found; reaching the bottom gives false.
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

  void pop_until(std::uint16_t tag);
  template <class Match>
  void pop_until_if(Match&& match) {
    while (!open_.empty()) {
      const bool done = n(current()).ns == Namespace::HTML && match(n(current()).tag);
      pop();
      if (done) return;
    }
  }

  void generate_implied_end_tags(std::uint16_t except = HtmlDocument::NONE_TAG);

  // Elements with implied end tags above the p, other than p itself, close first; then everything
  // up to and including the p is popped.
  void close_p() {
    generate_implied_end_tags(TAG_P);
    pop_until(TAG_P);
  }
  // A p counts as open only when it is found before a button-scope boundary.
  void close_p_in_button_scope() {
    if (in_scope(TAG_P, Scope::BUTTON)) close_p();
  }

  bool is_special(std::uint32_t e);

  // Pops until the current node's HTML tag is in stop, or the stack is empty.
  void clear_back_to(const TagMask& stop) {
    while (!open_.empty() && !stop.has(html_tag(current()))) pop();
  }

  void reset_mode();

  // ---- active formatting elements -----------------------------------------------------------

  bool same_attributes(std::uint32_t a, std::uint32_t b);
  void push_formatting(std::uint32_t e);
  void reconstruct_formatting();
  void clear_formatting_to_marker();
  std::size_t formatting_index(std::uint32_t e);
  std::size_t stack_index(std::uint32_t e);
  void remove_from_stack(std::uint32_t e);
  void adoption_agency(std::uint16_t tag);
  void any_other_end_tag(std::uint16_t tag);

  // ---- tokens -----------------------------------------------------------------------------

  void start_raw_text(std::string_view name, bool references);
  bool foreign_content();
  void on_text(std::string_view s);
  void process_text(std::string_view s);
  void flush_table_text();
  void on_comment();
  void on_doctype(std::string_view body);
  static bool doctype_quirks(std::string_view body);
  void open_html();
  void open_head();
  void leave_head_for_body();
  void ensure_body_mode();
  bool head_element(const StartTag& t);
  void on_start_tag(const StartTag& t);
  static bool font_breaks_out(const StartTag& t);
  void start_tag_in_mode(const StartTag& t);
  void close_cell();
  bool start_tag_in_table(const StartTag& t);
  static bool hidden_input(const StartTag& t);
  void start_tag_in_body(const StartTag& t);
  void on_end_tag(std::uint16_t tag, std::string_view name);
  void end_tag_in_mode(std::uint16_t tag);
  bool end_tag_in_table(std::uint16_t tag);
  void end_template();
  std::size_t stack_index_of_tag(std::uint16_t tag);
  void end_tag_in_body(std::uint16_t tag);

  // ---- tokenizer ----------------------------------------------------------------------------

  void check_cancel() {
    // tokens_ advances only when a cancel flag exists; the atomic is loaded only on every 2048th
    // call, keeping its cost off most tokens.
    if (cancel_ != nullptr && ++tokens_ % CANCEL_CHECK_EVERY == 0 && cancel_->load()) {
      throw WalkCancelled();
    }
  }

  void emit_text(std::string_view raw, bool references);
  std::uint16_t tag_number(std::string_view name);
  void raw_text();
  void tokenize();
  void bogus_comment(std::size_t from);
  void comment();
  void tag(bool end);
  std::string& next_attribute_name();

  HtmlDocument& doc_;
  std::string_view in_;
  const std::atomic<bool>* cancel_;
  std::size_t pos_ = 0;
  std::size_t tokens_ = 0;

  Mode mode_ = Mode::INITIAL;
  // In quirks mode a table start tag leaves an open p open, so the table is placed inside it.
  bool quirks_ = false;
  bool foster_parenting_ = false;
  bool raw_text_mode_ = false;
  bool head_pending_removal_ = false;
  // Set after pre, listing and textarea start tags so a newline right after them can be dropped.
  bool skip_newline_ = false;
  std::uint32_t head_ = NONE;
  // While set, a nested form start tag is ignored; the form end tag clears it before anything
  // else.
  std::uint32_t form_ = NONE;
  // Node indices, bottom first; the current node is the back.
  std::vector<std::uint32_t> open_;
  // Node indices mixed with MARKER entries; the searches in start_tag_in_body stop at the last
  // marker.
  std::vector<std::uint32_t> formatting_;
  // One byte per node index, 1 while that node is in open_, so membership is tested without
  // searching the stack.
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

}  // namespace norta::sources::detail
