/*
 * Handles a start tag according to the insertion mode, as the counterpart of end_tag_in_mode: each
 * branch inserts elements, changes mode_, or continues so the same token is handled again in the
 * new mode. Missing structure is supplied on the way by open_html, open_head and insert_implied.
 * For example, <td> in IN_TABLE inserts a tbody, then IN_TABLE_BODY inserts a tr, then IN_ROW
 * inserts the td and a formatting marker. Table modes fall back to start_tag_in_table, which
 * applies the body rules with foster_parenting_ set. close_cell and hidden_input serve those table
 * branches.
 */
#include "services/sources/html_build.h"

namespace norta::sources::detail {

void TreeBuilder::start_tag_in_mode(const StartTag& t) {
  for (;;) {
    switch (mode_) {
      case Mode::INITIAL:
        // Any start tag arriving in INITIAL sets quirks_ before the tag is handled in BEFORE_HTML.
        quirks_ = true;
        mode_ = Mode::BEFORE_HTML;
        continue;
      case Mode::BEFORE_HTML:
        open_html();
        // An explicit <html> is consumed once the root is opened. Any other tag goes round the
        // loop again.
        if (t.tag == TAG_HTML) return;
        continue;
      case Mode::BEFORE_HEAD:
        // A further <html> here is dropped.
        if (t.tag == TAG_HTML) return;
        if (t.tag == TAG_HEAD) {
          // head_ is kept so that AFTER_HEAD can push the head back for late head elements, and so
          // that reset_mode can tell BEFORE_HEAD from AFTER_HEAD.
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
        // When head_element does not take the tag, the head is closed and the tag is handled again
        // in AFTER_HEAD.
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
        // Any other tag inside a noscript in the head closes the noscript and is handled again in
        // IN_HEAD.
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
          // Head-only elements that appear after the head are placed inside it by pushing head_
          // back on the stack temporarily.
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
        // Any other tag opens an implied body and is then handled by the body rules.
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
        // Table-structure start tags close an open caption and are handled again in IN_TABLE. They
        // are dropped when no caption is in table scope.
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
          // <col> never has content, so it is popped as soon as it is inserted.
          insert_element(t);
          pop();
          return;
        }
        if (t.tag == TAG_TEMPLATE) {
          head_element(t);
          return;
        }
        // Other tags close the colgroup and are handled again in IN_TABLE. They are dropped when
        // the current node is not a colgroup.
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
          // A cell without a row gets an implied tr, and the cell tag is then handled again in
          // IN_ROW.
          insert_implied(TAG_TR);
          mode_ = Mode::IN_ROW;
          continue;
        }
        if (t.tag == TAG_CAPTION || t.tag == TAG_COL || t.tag == TAG_COLGROUP ||
            TABLE_SECTIONS.has(t.tag)) {
          // These tags close the open section and are handled again in IN_TABLE. They are dropped
          // when no tbody, thead or tfoot is in table scope.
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
          // The marker stops formatting elements opened inside the cell from being reopened
          // outside it. close_cell clears the list back to this marker.
          formatting_.push_back(MARKER);
          return;
        }
        if (t.tag == TAG_CAPTION || t.tag == TAG_COL || t.tag == TAG_COLGROUP ||
            TABLE_SECTIONS.has(t.tag) || t.tag == TAG_TR) {
          // Row-level and table-level tags close the current row and are handled again in
          // IN_TABLE_BODY.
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
          // A table-structure tag inside a cell closes the cell when a td or th is in table scope,
          // and is then handled again in IN_ROW.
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
          // Table tags inside a select within a table close the select. The mode is derived again
          // and the tag is handled in it.
          pop_until(TAG_SELECT);
          reset_mode();
          continue;
        }
        if (t.tag == TAG_OPTION) {
          // Options do not nest, so a new option first closes an open one.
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
          // A <select> inside a select acts like its end tag and is not handled again.
          if (!in_scope(TAG_SELECT, Scope::SELECT)) return;
          pop_until(TAG_SELECT);
          reset_mode();
          return;
        }
        if (t.tag == TAG_INPUT || t.tag == TAG_KEYGEN || t.tag == TAG_TEXTAREA) {
          // These form controls close the select and are then handled again in the mode that
          // reset_mode derives.
          if (!in_scope(TAG_SELECT, Scope::SELECT)) return;
          pop_until(TAG_SELECT);
          reset_mode();
          continue;
        }
        // Every other start tag inside a select is dropped.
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
        // After the body, any tag other than <html> returns to IN_BODY and is handled there.
        if (t.tag == TAG_HTML) return;
        mode_ = Mode::IN_BODY;
        continue;
    }
  }
}

void TreeBuilder::close_cell() {
  // Callers check first that a td or th is in table scope. The stack is popped through the nearest
  // cell and formatting entries are cleared back to the cell's marker.
  generate_implied_end_tags();
  pop_until_if([](std::uint16_t x) { return x == TAG_TD || x == TAG_TH; });
  clear_formatting_to_marker();
  mode_ = Mode::IN_ROW;
}

// Returns true when the token is to be handled again in the mode now set.
bool TreeBuilder::start_tag_in_table(const StartTag& t) {
  // clear_back_to with the table context makes new sections, captions and colgroups children of
  // the table itself.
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
      // A bare <col> gets an implied colgroup and returns true so that the col is handled again in
      // IN_COLUMN_GROUP.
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
      // A nested <table> closes the current table and is handled again, which opens a new table
      // after it. It is dropped when no table is in table scope.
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
      // Only a hidden input may sit directly in a table. It is inserted and popped at once, while
      // other inputs fall through to foster parenting.
      if (hidden_input(t)) {
        insert_element(t);
        pop();
        return false;
      }
      break;
    case TAG_FORM:
      // A form inside a table is inserted only when form_ is unset. It is popped immediately, so
      // following content does not go into it, while form_ still records it.
      if (form_ != NONE) return false;
      form_ = insert_element(t);
      pop();
      return false;
    default:
      break;
  }
  // Any other tag is handled by the body rules with foster parenting on, so that its nodes land
  // beside the table.
  foster_parenting_ = true;
  start_tag_in_body(t);
  foster_parenting_ = false;
  return false;
}

bool TreeBuilder::hidden_input(const StartTag& t) {
  // Only the first attribute named exactly "type" decides, and its value is compared
  // case-insensitively in ASCII, so "HIDDEN" counts. With no type attribute the result is false.
  for (const ScratchAttribute& a : *t.attributes) {
    if (a.name == "type") return iequals_ascii(a.value, "hidden");
  }
  return false;
}

}  // namespace norta::sources::detail
