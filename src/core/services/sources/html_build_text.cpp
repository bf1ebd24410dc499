/*
 * Feeds the tokenizer's events (text, comments, doctypes, start and end tags) into TreeBuilder's
 * insertion-mode machine, which grows the document tree. Text in raw-text mode or in foreign
 * content goes straight in; otherwise process_text walks the modes and may imply html, head and
 * body on the way. Text met inside table rows is held in table_text_ and flushed by the next
 * comment, doctype or tag, so the whole run is placed at once. A doctype, or text before any
 * doctype, settles quirks_.
 */
#include "services/sources/html_build.h"

namespace norta::sources::detail {

namespace {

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

// Stores the element name and the references flag and sets raw_; the callers in this file set
// raw_text_mode_ themselves.
void TreeBuilder::start_raw_text(std::string_view name, bool references) {
  raw_name_ = name;
  raw_references_ = references;
  raw_ = true;
}

// Any non-HTML current node counts as foreign unless is_boundary reports it as a boundary for
// Scope::DEFAULT; an empty stack is never foreign.
bool TreeBuilder::foreign_content() {
  if (open_.empty()) return false;
  const std::uint32_t c = current();
  const Node& x = n(c);
  if (x.ns == Namespace::HTML) return false;
  return !is_boundary(c, Scope::DEFAULT);
}

void TreeBuilder::on_text(std::string_view s) {
  if (s.empty()) return;
  // Inside title, style, script or noframes the text is kept as it is, whatever the mode.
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

void TreeBuilder::process_text(std::string_view s) {
  // Each case either consumes the rest of the text and returns, or changes mode and breaks so the
  // remaining text is dispatched again in the new mode.
  while (!s.empty()) {
    switch (mode_) {
      case Mode::INITIAL:
        s.remove_prefix(leading_space(s));
        if (s.empty()) return;
        // Non-space text before any doctype puts the page in quirks mode.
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
        // Leading white space stays in the head; the first other character closes the head and
        // opens an implied body, where the loop inserts the rest.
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
        // Directly inside a table, tbody, tr or similar target, text is held until the next event,
        // because only the whole run shows whether it is all white space.
        if (FOSTER_TARGETS.has(html_tag(current()))) {
          table_text_ += s;
          return;
        }
        // Otherwise the text is inserted with foster parenting on, so it lands outside the table.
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
        // Non-space text is dropped unless a colgroup is current; if one is, it is closed and the
        // text is handled again in IN_TABLE.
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
      // Leading white space goes where the body's text goes; other text switches back to IN_BODY
      // and is inserted there.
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

void TreeBuilder::flush_table_text() {
  if (table_text_.empty()) return;
  std::string text;
  text.swap(table_text_);
  // Example: "<table> x <tr>" buffers " x ", which is not all white space, so it is
  // foster-parented before the table; "  " alone would stay inside it.
  if (leading_space(text) == text.size()) {
    insert_text(text);
  } else {
    foster_parenting_ = true;
    reconstruct_formatting();
    insert_text(text);
    foster_parenting_ = false;
  }
}

void TreeBuilder::on_comment() {
  flush_table_text();
  // Before the html element exists, and after it is finished, a comment becomes a child of the
  // document itself; in AFTER_BODY it becomes a child of the html element, open_[0].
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

void TreeBuilder::on_doctype(std::string_view body) {
  flush_table_text();
  // Only the first doctype, before any content, counts; later ones are ignored.
  if (mode_ != Mode::INITIAL) return;
  mode_ = Mode::BEFORE_HTML;
  quirks_ = doctype_quirks(body);
}

bool TreeBuilder::doctype_quirks(std::string_view body) {
  // Quirks unless the name is html and any PUBLIC or SYSTEM part is well formed and not listed.
  // Example: PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" with no system id: lowercased, it
  // misses the exact ids and prefixes ("4.01" differs from "4.0 "), then hits the 4.01
  // transitional rule, so it gives quirks.
  std::size_t i = leading_space(body);
  std::size_t j = i;
  while (j < body.size() && !is_space(body[j])) ++j;
  if (!iequals_ascii(body.substr(i, j - i), "html")) return true;
  std::string_view rest = body.substr(j);
  rest.remove_prefix(leading_space(rest));
  if (rest.empty()) return false;
  bool is_public = istarts_with(rest, "public");
  if (!is_public && !istarts_with(rest, "system")) return true;
  // "public" and "system" are both six letters long.
  rest.remove_prefix(6);
  // Reads one identifier in single or double quotes; it must end with the quote it began with, and
  // a missing closing quote fails.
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
  // A SYSTEM identifier alone gives quirks only for the one listed identifier, compared ignoring
  // case.
  if (!quoted(system_id)) return true;
  return iequals_ascii(system_id, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd");
}

void TreeBuilder::open_html() {
  StartTag t;
  t.tag = TAG_HTML;
  insert_element(t);
  mode_ = Mode::BEFORE_HEAD;
}

void TreeBuilder::open_head() {
  head_ = insert_implied(TAG_HEAD);
  mode_ = Mode::IN_HEAD;
}

void TreeBuilder::leave_head_for_body() {
  // From IN_HEAD_NOSCRIPT both conditions hold, so noscript and then head are popped; AFTER_HEAD
  // pops nothing.
  if (mode_ == Mode::IN_HEAD_NOSCRIPT) pop();
  if (mode_ == Mode::IN_HEAD || mode_ == Mode::IN_HEAD_NOSCRIPT) pop();
  insert_implied(TAG_BODY);
  mode_ = Mode::IN_BODY;
}

// Brings the tree to the point where body content may be inserted.
void TreeBuilder::ensure_body_mode() {
  // Implies html and head only; the mode ends at IN_HEAD, or wherever it already was past
  // BEFORE_HEAD.
  if (mode_ == Mode::INITIAL) {
    quirks_ = true;
    mode_ = Mode::BEFORE_HTML;
  }
  if (mode_ == Mode::BEFORE_HTML) open_html();
  if (mode_ == Mode::BEFORE_HEAD) open_head();
}

// Elements of the head, wherever they appear.
bool TreeBuilder::head_element(const StartTag& t) {
  // Void head elements are pushed and popped at once; title, noframes, style and script switch to
  // raw text until their end tag; template adds a marker to the formatting list.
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

void TreeBuilder::on_start_tag(const StartTag& t) {
  flush_table_text();
  if (foreign_content()) {
    // The bound check keeps page-specific tag numbers out of FOREIGN_BREAKOUT; sub, sup and var
    // are matched by name, and font breaks out only with color, face or size.
    const bool breakout = (t.tag < TAG_KNOWN_COUNT && FOREIGN_BREAKOUT.has(t.tag)) ||
                          t.name == "sub" || t.name == "sup" || t.name == "var" ||
                          (t.tag == TAG_FONT && font_breaks_out(t));
    if (!breakout) {
      // A start tag that stays foreign takes the namespace of the current node; a self-closing one
      // is closed at once.
      insert_element(t, n(current()).ns);
      if (t.self_closing) pop();
      return;
    }
    // On breakout the foreign elements are popped until an HTML element or a boundary is current,
    // then the tag is handled by mode.
    while (!open_.empty() && n(current()).ns != Namespace::HTML &&
           !is_boundary(current(), Scope::DEFAULT)) {
      pop();
    }
  }
  start_tag_in_mode(t);
}

bool TreeBuilder::font_breaks_out(const StartTag& t) {
  for (const ScratchAttribute& a : *t.attributes) {
    if (a.name == "color" || a.name == "face" || a.name == "size") return true;
  }
  return false;
}

void TreeBuilder::on_end_tag(std::uint16_t tag, std::string_view name) {
  flush_table_text();
  // The end tag that ends raw text pops the raw-text element; a pending removal of head_ from the
  // stack waits until then.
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
    // Inside foreign content an end tag closes the nearest foreign element of the same name, with
    // everything above it, searching down only until the first HTML element.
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

}  // namespace norta::sources::detail
