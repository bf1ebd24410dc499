/*
 * Handles an end tag, given as a numeric tag id, according to the builder's current insertion mode
 * by changing the open-element stack and mode_. The loop in end_tag_in_mode handles the same tag
 * again whenever a branch switches mode and continues, and it stops once some mode consumes or
 * drops the tag. Table-related modes fall back to end_tag_in_table, which runs the body rules with
 * foster_parenting_ set so that insertions are redirected next to the open table. end_template and
 * stack_index_of_tag search the stack from the top, so the innermost matching element is the one
 * acted on.
 */
#include "services/sources/html_build.h"

namespace norta::sources::detail {

void TreeBuilder::end_tag_in_mode(std::uint16_t tag) {
  // Each pass handles the tag under mode_. For example, </body> in AFTER_HEAD inserts an implied
  // body, switches to IN_BODY and passes through the loop again so the body rules see the same
  // tag.
  for (;;) {
    switch (mode_) {
      case Mode::INITIAL:
      case Mode::BEFORE_HTML:
      case Mode::BEFORE_HEAD:
        // Before the head exists, only these four end tags have an effect and any other is
        // dropped. The tag is then handled again in whatever mode ensure_body_mode leaves.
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
        // </body>, </html> or </br> inside the head closes the head implicitly and is handled
        // again in AFTER_HEAD.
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
        // </br> inside a noscript in the head closes the noscript. In IN_HEAD it then closes the
        // head as well.
        pop();
        mode_ = Mode::IN_HEAD;
        continue;
      case Mode::AFTER_HEAD:
        if (tag == TAG_TEMPLATE) {
          end_template();
          return;
        }
        if (tag != TAG_BODY && tag != TAG_HTML && tag != TAG_BR) return;
        // A body-level end tag after the head first needs a body, so an implied one is opened
        // before the body rules see the tag.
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
          // The tag is dropped unless a caption is open within table scope. </table> closes the
          // caption and then passes through IN_TABLE, where it closes the table itself.
          if (!in_scope(TAG_CAPTION, Scope::TABLE)) return;
          generate_implied_end_tags();
          pop_until(TAG_CAPTION);
          clear_formatting_to_marker();
          mode_ = Mode::IN_TABLE;
          if (tag == TAG_CAPTION) return;
          continue;
        }
        // Table-structure end tags have no effect while inside a caption.
        if (tag == TAG_BODY || tag == TAG_COL || tag == TAG_COLGROUP || tag == TAG_HTML ||
            TABLE_SECTIONS.has(tag) || tag == TAG_TD || tag == TAG_TH || tag == TAG_TR) {
          return;
        }
        end_tag_in_body(tag);
        return;
      case Mode::IN_COLUMN_GROUP:
        if (tag == TAG_COLGROUP) {
          // </colgroup> acts only when the colgroup is the current node; for example, with a
          // template open above it the tag is dropped.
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
        // Any other end tag implicitly closes the current colgroup and is handled again in
        // IN_TABLE. It is dropped if the current node is something else.
        if (!html_is(current(), TAG_COLGROUP)) return;
        pop();
        mode_ = Mode::IN_TABLE;
        continue;
      case Mode::IN_TABLE_BODY:
        if (TABLE_SECTIONS.has(tag)) {
          if (!in_scope(tag, Scope::TABLE)) return;
          // clear_back_to leaves a section, template or html as the current node, so the following
          // pop removes the section named by the tag.
          clear_back_to({TAG_TBODY, TAG_TFOOT, TAG_THEAD, TAG_TEMPLATE, TAG_HTML});
          pop();
          mode_ = Mode::IN_TABLE;
          return;
        }
        if (tag == TAG_TABLE) {
          // </table> inside a table body closes whichever tbody, thead or tfoot is in table scope.
          // It then closes the table itself on the next pass in IN_TABLE.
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
          // </table> inside a row takes three passes: this one closes the row, IN_TABLE_BODY
          // closes the section, and IN_TABLE closes the table.
          if (!in_scope(TAG_TR, Scope::TABLE)) return;
          clear_back_to({TAG_TR, TAG_TEMPLATE, TAG_HTML});
          pop();
          mode_ = Mode::IN_TABLE_BODY;
          continue;
        }
        if (TABLE_SECTIONS.has(tag)) {
          // A section end tag closes the row only when that section is actually open. The tag then
          // closes the section on the next pass in IN_TABLE_BODY.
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
          // The cell must be open in table scope. The formatting entries added inside it are
          // cleared back to the marker that was pushed when the cell opened.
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
          // A table-structure end tag that is in scope closes the cell first and is then handled
          // again in IN_ROW. For example, </tr> inside a td closes the td and then the tr.
          if (!in_scope(tag, Scope::TABLE)) return;
          close_cell();
          continue;
        }
        end_tag_in_body(tag);
        return;
      case Mode::IN_SELECT:
      case Mode::IN_SELECT_IN_TABLE:
        // Inside a select within a table, these end tags close the select when the named element
        // is in table scope. The mode is then derived again from the stack and the tag is handled
        // in that mode.
        if (mode_ == Mode::IN_SELECT_IN_TABLE &&
            (tag == TAG_CAPTION || tag == TAG_TABLE || TABLE_SECTIONS.has(tag) || tag == TAG_TR ||
             tag == TAG_TD || tag == TAG_TH)) {
          if (!in_scope(tag, Scope::TABLE)) return;
          pop_until(TAG_SELECT);
          reset_mode();
          continue;
        }
        if (tag == TAG_OPTGROUP) {
          // When an option sits directly on an optgroup, </optgroup> closes both. The size check
          // keeps the index size()-2 valid.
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
        // After the body, only </html> advances the mode. Any other end tag returns to IN_BODY and
        // is handled there.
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

// </table> pops through the table and derives the mode again from what is left on the stack.
// Structural end tags are dropped, and any other tag goes to the body rules with foster parenting
// on.
bool TreeBuilder::end_tag_in_table(std::uint16_t tag) {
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
  // The flag is set only for the duration of the body call, so that later insertions go back to
  // the current node.
  foster_parenting_ = true;
  end_tag_in_body(tag);
  foster_parenting_ = false;
  return false;
}

void TreeBuilder::end_template() {
  // </template> with no template on the stack is ignored. Otherwise the stack is popped through
  // the template, formatting entries are cleared to its marker and the mode is recomputed.
  if (stack_index_of_tag(TAG_TEMPLATE) == NONE) return;
  generate_implied_end_tags();
  pop_until(TAG_TEMPLATE);
  clear_formatting_to_marker();
  reset_mode();
}

std::size_t TreeBuilder::stack_index_of_tag(std::uint16_t tag) {
  // The scan runs from the top of the stack toward the bottom. The i-- > 0 form also ends at once
  // on an empty stack, which then returns NONE.
  for (std::size_t i = open_.size(); i-- > 0;) {
    if (html_is(open_[i], tag)) return i;
  }
  return NONE;
}

}  // namespace norta::sources::detail
