/*
 * Maintains the list of formatting elements still to be reopened (formatting_) alongside the
 * open-element stack (open_), and resolves the end tags of those elements. MARKER entries split
 * formatting_ into scopes such as cells, captions and templates, and searches stop at the most
 * recent marker. reconstruct_formatting reopens clones of entries that are no longer open.
 * adoption_agency rearranges the tree with clone, insert_child and place_for when a formatting end
 * tag is misnested. on_stack_, indexed by node id, flags stack membership, and the direct edits of
 * open_ in this file update it alongside.
 */
#include "services/sources/html_build.h"

namespace norta::sources::detail {

bool TreeBuilder::same_attributes(std::uint32_t a, std::uint32_t b) {
  const Node& x = n(a);
  const Node& y = n(b);
  // Clones copy first and count from their original, so a shared first index means a shared
  // attribute run and both nodes compare equal without a byte comparison.
  if (x.count != y.count) return false;
  if (x.first == y.first) return true;
  const std::string_view buf = doc_.buffer_;
  // The comparison ignores order: each attribute of a must equal some attribute of b in both name
  // and value. With equal counts this takes count² string comparisons at most.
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

void TreeBuilder::push_formatting(std::uint32_t e) {
  // At most three identical elements wait to be reopened; a fourth drops the earliest.
  std::size_t same = 0;
  std::size_t earliest = NONE;
  // Only entries after the last marker are counted. Because the scan runs backward, earliest ends
  // at the lowest matching index; for example, with three equal <b> entries already listed, a
  // fourth push erases the first of them.
  for (std::size_t i = formatting_.size(); i-- > 0;) {
    const std::uint32_t f = formatting_[i];
    if (f == MARKER) break;
    if (n(f).tag == n(e).tag && n(f).ns == n(e).ns && same_attributes(f, e)) {
      ++same;
      earliest = i;
    }
  }
  if (same >= 3) formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(earliest));
  // The cap is checked after any duplicate has been erased, so dropping a duplicate can make room
  // for the new entry. Hitting the cap refuses the whole page.
  if (formatting_.size() >= MAX_FORMATTING_ENTRIES) throw PageRefused(PAGE_TOO_DEEP_ERROR);
  formatting_.push_back(e);
}

void TreeBuilder::reconstruct_formatting() {
  if (formatting_.empty()) return;
  const std::uint32_t last = formatting_.back();
  // There is nothing to reopen when the newest entry is a marker or is still open.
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

// Pops entries up to and including the newest marker. With no marker present, the whole list is
// emptied.
void TreeBuilder::clear_formatting_to_marker() {
  while (!formatting_.empty()) {
    const std::uint32_t f = formatting_.back();
    formatting_.pop_back();
    if (f == MARKER) return;
  }
}

std::size_t TreeBuilder::formatting_index(std::uint32_t e) {
  for (std::size_t i = formatting_.size(); i-- > 0;) {
    if (formatting_[i] == e) return i;
  }
  return NONE;
}

std::size_t TreeBuilder::stack_index(std::uint32_t e) {
  for (std::size_t i = open_.size(); i-- > 0;) {
    if (open_[i] == e) return i;
  }
  return NONE;
}

// Does nothing when e is not on the stack.
void TreeBuilder::remove_from_stack(std::uint32_t e) {
  const std::size_t i = stack_index(e);
  if (i == NONE) return;
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
  on_stack_[e] = 0;
}

// The end tag of a formatting element, misnested or not, as browsers handle it.
void TreeBuilder::adoption_agency(std::uint16_t tag) {
  // A current node with this tag that is absent from formatting_ is simply closed.
  if (html_is(current(), tag) && formatting_index(current()) == NONE) {
    pop();
    return;
  }
  // The outer pass repeats at most eight times. Each pass returns early unless a furthest block
  // forces the tree to be rearranged.
  for (int outer = 0; outer < 8; ++outer) {
    std::uint32_t fe = NONE;
    std::size_t fe_at = NONE;
    // The formatting element is the newest entry with this tag after the last marker. When there
    // is none, the tag falls back to the generic end-tag rule.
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
    // An entry whose element is already closed is only dropped from the list.
    if (!on_stack_[fe]) {
      formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(fe_at));
      return;
    }
    if (!in_scope(tag)) return;
    const std::size_t fe_stack = stack_index(fe);
    std::size_t fb_stack = NONE;
    // The furthest block is the lowest special element above the formatting element on the stack.
    for (std::size_t i = fe_stack + 1; i < open_.size(); ++i) {
      if (is_special(open_[i])) {
        fb_stack = i;
        break;
      }
    }
    // Without a furthest block, the formatting element and everything above it are popped, and its
    // entry is removed.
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
    // The inner loop walks down from the furthest block toward the formatting element. Open
    // elements without a formatting entry leave the stack but stay in the tree. Those with an
    // entry are replaced by clones on both the stack and the list, and the chain built in last is
    // moved under each new clone.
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
        // Erasing at node_stack only shifts entries above it, and the walk continues below, so the
        // index stays valid.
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
      // Only the first clone moves the bookmark, to just after its own entry, which is where the
      // formatting element's clone will be listed.
      if (last == furthest) bookmark = node_at + 1;
      insert_child(node, last, NONE);
      last = node;
    }
    // The rebuilt chain goes under the common ancestor, or beside the table when foster parenting
    // applies.
    const Place at = place_for(common);
    insert_child(at.parent, last, at.before);
    const std::uint32_t c = clone(fe);
    while (n(furthest).first_child != NONE) insert_child(c, n(furthest).first_child, NONE);
    insert_child(furthest, c, NONE);
    // The index is looked up again because the erasures above shift positions. Inserting at the
    // bookmark moves the old entry one step right when it was at or after the bookmark; for
    // example, with fe_now 2 and bookmark 2, the clone goes to 2 and the entry at 3 is erased.
    const std::size_t fe_now = formatting_index(fe);
    formatting_.insert(formatting_.begin() + static_cast<std::ptrdiff_t>(bookmark), c);
    formatting_.erase(formatting_.begin() +
                      static_cast<std::ptrdiff_t>(fe_now < bookmark ? fe_now : fe_now + 1));
    remove_from_stack(fe);
    const std::size_t fb_now = stack_index(furthest);
    // The clone is placed on the stack directly above the furthest block, whose position may have
    // shifted after remove_from_stack.
    open_.insert(open_.begin() + static_cast<std::ptrdiff_t>(fb_now + 1), c);
    on_stack_[c] = 1;
  }
}

void TreeBuilder::any_other_end_tag(std::uint16_t tag) {
  // Walks down the stack to the nearest element with this tag and pops through it, after any
  // implied end tags other than this one. For example, with html body div span em open, </span>
  // pops em and span. A special element reached first makes the tag a no-op.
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

}  // namespace norta::sources::detail
