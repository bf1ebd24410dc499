/*
 * Builds the document's node arena. Nodes are indexes into doc_.nodes_, linked by parent, sibling
 * and child indexes, while text and attribute bytes are appended to the shared doc_.buffer_ and
 * referred to by offset and length. Every new element and text node is linked in through
 * insert_child, which detaches a node before relinking it, so moving a node is a single call;
 * insert_element and text insertion pick the spot with place_for, which redirects to a foster
 * parent while foster_parenting_ is set. The file also provides the scope tests, the popping
 * helpers, and reset_mode, which derives the insertion mode again from the stack.
 */
#include "services/sources/html_build.h"

namespace norta::sources::detail {

std::uint32_t TreeBuilder::new_node(NodeKind kind) {
  // The new index is the node id. on_stack_ grows in step, so on_stack_[id] is valid for every
  // node.
  const auto i = static_cast<std::uint32_t>(doc_.nodes_.size());
  doc_.nodes_.emplace_back();
  doc_.nodes_.back().kind = kind;
  on_stack_.push_back(0);
  return i;
}

std::uint32_t TreeBuilder::create_element(std::uint16_t tag, Namespace ns,
                                          const std::vector<ScratchAttribute>* attributes) {
  const std::uint32_t e = new_node(NodeKind::ELEMENT);
  Node& x = n(e);
  x.tag = tag;
  x.ns = ns;
  // Only formatting elements are compared and cloned with their attributes, and only links
  // are asked for one.
  if (attributes != nullptr && !attributes->empty() && FORMATTING.has(tag)) {
    // Each name and value is appended to buffer_ back to back and recorded as offset and size. The
    // node's attributes form the contiguous run first to first+count in attributes_.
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

std::uint32_t TreeBuilder::clone(std::uint32_t e) {
  const std::uint32_t c = new_node(NodeKind::ELEMENT);
  Node& x = n(c);
  const Node& o = n(e);
  x.tag = o.tag;
  x.ns = o.ns;
  // A clone shares its original's attribute run rather than copying the bytes. It gets no parent,
  // siblings or children.
  x.first = o.first;
  x.count = o.count;
  return c;
}

void TreeBuilder::detach(std::uint32_t c) {
  Node& x = n(c);
  // A node with no parent is already detached. Otherwise the neighbouring siblings, or the
  // parent's first and last child, are relinked around the node.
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
void TreeBuilder::insert_child(std::uint32_t parent, std::uint32_t c, std::uint32_t before) {
  // Detaching first lets an attached node be moved, as adoption_agency does, without it staying
  // linked in two places.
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
    // before must already be a child of parent. When it has no previous sibling, c becomes the
    // first child.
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

TreeBuilder::Place TreeBuilder::place_for(std::uint32_t target) {
  // Redirection applies only to table-related targets. The bound check guards the set lookup. The
  // node goes just before the topmost open table in that table's parent, is appended to the
  // element below the table on the stack when the table has no parent, or goes to open_[0] when no
  // table is open.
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

std::uint32_t TreeBuilder::insert_element(const StartTag& t, Namespace ns) {
  const std::uint32_t e = create_element(t.tag, ns, t.attributes);
  // With an empty stack, the element goes directly under the document root.
  const Place at = open_.empty() ? Place{HtmlDocument::ROOT, NONE} : place_for(current());
  insert_child(at.parent, e, at.before);
  push(e);
  return e;
}

std::uint32_t TreeBuilder::insert_implied(std::uint16_t tag) {
  StartTag t;
  t.tag = tag;
  return insert_element(t);
}

void TreeBuilder::insert_text_at(Place at, std::string_view s) {
  if (s.empty()) return;
  // New text joins an adjacent text node when one is found there.
  const std::uint32_t prev =
      at.before == NONE ? n(at.parent).last_child : n(at.before).prev_sibling;
  std::string& buf = doc_.buffer_;
  if (prev != NONE && n(prev).kind == NodeKind::TEXT) {
    Node& t = n(prev);
    // A text node's bytes must be contiguous. If they are not at the end of the buffer, they are
    // copied there first; for example, first 10 and count 5 with a 40-byte buffer become first 40,
    // and the old copy stays in place unused.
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

void TreeBuilder::insert_comment() {
  const std::uint32_t c = new_node(NodeKind::COMMENT);
  // Comments that arrive before any element is open go directly under the document root.
  if (open_.empty()) {
    insert_child(HtmlDocument::ROOT, c, NONE);
  } else {
    const Place at = place_for(current());
    insert_child(at.parent, c, at.before);
  }
}

bool TreeBuilder::is_boundary(std::uint32_t e, Scope scope) {
  const Node& x = n(e);
  if (scope == Scope::SELECT) {
    // In select scope every element is a boundary except option and optgroup.
    return !(x.ns == Namespace::HTML && (x.tag == TAG_OPTGROUP || x.tag == TAG_OPTION));
  }
  if (x.ns == Namespace::MATHML) {
    // MathML and SVG text points are boundaries in every scope except table scope.
    return scope != Scope::TABLE &&
           (x.tag == TAG_MI || x.tag == TAG_MO || x.tag == TAG_MN || x.tag == TAG_MS ||
            x.tag == TAG_MTEXT || x.tag == TAG_ANNOTATION_XML);
  }
  if (x.ns == Namespace::SVG) {
    return scope != Scope::TABLE &&
           (x.tag == TAG_FOREIGNOBJECT || x.tag == TAG_DESC || x.tag == TAG_TITLE);
  }
  // Table scope uses its own set alone. The other scopes add ol and ul for list items, or button,
  // to the default set.
  if (scope == Scope::TABLE) return TABLE_SCOPE.has(x.tag);
  if (DEFAULT_SCOPE.has(x.tag)) return true;
  if (scope == Scope::LIST_ITEM) return x.tag == TAG_OL || x.tag == TAG_UL;
  if (scope == Scope::BUTTON) return x.tag == TAG_BUTTON;
  return false;
}

void TreeBuilder::pop_until(std::uint16_t tag) {
  // Pops through the first element with the tag, inclusive. When no such element is open, the
  // stack ends up empty.
  while (!open_.empty()) {
    const bool done = html_is(current(), tag);
    pop();
    if (done) return;
  }
}

void TreeBuilder::generate_implied_end_tags(std::uint16_t except) {
  // Pops while the current node's tag is in IMPLIED_END, stopping at except so a caller can keep
  // the element it is about to close.
  while (!open_.empty()) {
    const std::uint16_t t = html_tag(current());
    if (t == except || !IMPLIED_END.has(t)) return;
    pop();
  }
}

bool TreeBuilder::is_special(std::uint32_t e) {
  const Node& x = n(e);
  // A non-HTML element is special exactly when it is a default-scope boundary.
  if (x.ns == Namespace::HTML) return SPECIAL.has(x.tag);
  return is_boundary(e, Scope::DEFAULT);
}

void TreeBuilder::reset_mode() {
  // The first recognised element from the top decides the mode. A td, th or head at the bottom of
  // the stack is skipped, so the result falls to IN_BODY, and an empty stack also yields IN_BODY.
  for (std::size_t i = open_.size(); i-- > 0;) {
    const bool last = i == 0;
    switch (html_tag(open_[i])) {
      case TAG_SELECT:
        // A select is inside a table only if a table lies below it on the stack with no template
        // in between.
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
        // With html on top, the mode depends only on whether a head element has been created yet.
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

}  // namespace norta::sources::detail
