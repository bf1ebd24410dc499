/*
 * Implements the in-body rules for start and end tags, which turn ordinary page content into the
 * tree. start_tag_in_body first sorts a tag by the constant sets (unknown names, blocks, headings,
 * formatting elements), then falls back to a switch of special cases; end_tag_in_body mirrors this
 * for closing tags. Both work on the builder's shared state: the open element stack, the active
 * formatting list and its markers, form_, mode_ and the raw-text flags. A tag handled here can
 * therefore change how the following tokens are read.
 */
#include "services/sources/html_build.h"

namespace norta::sources::detail {

void TreeBuilder::start_tag_in_body(const StartTag& t) {
  const std::uint16_t tag = t.tag;
  // Names outside the known list become ordinary elements after formatting is reopened; they never
  // reach the head or special-case rules.
  if (tag >= TAG_KNOWN_COUNT) {
    reconstruct_formatting();
    insert_element(t);
    return;
  }
  // In <p>a<div> the p is closed before the div is inserted, so the div becomes the p's sibling.
  if (BLOCKS.has(tag)) {
    close_p_in_button_scope();
    insert_element(t);
    return;
  }
  if (HEADINGS.has(tag)) {
    close_p_in_button_scope();
    // A heading is not nested in a heading that is the current node: <h1>a<h2> pops the h1 first.
    if (HEADINGS.has(html_tag(current()))) pop();
    insert_element(t);
    return;
  }
  if (FORMATTING.has(tag)) {
    // An a start tag while another a is still waiting after the last marker first runs the
    // adoption agency as if </a> had been seen, so links do not nest.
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
      // A nobr already in scope is closed through the adoption agency before the new one opens.
      if (in_scope(TAG_NOBR)) adoption_agency(TAG_NOBR);
    }
    reconstruct_formatting();
    // The new element is also recorded in the formatting list, so it can be reopened after a block
    // closes it.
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
      // Dropped with no effect on the tree.
      return;
    case TAG_PRE:
    case TAG_LISTING:
      close_p_in_button_scope();
      insert_element(t);
      skip_newline_ = true;
      return;
    case TAG_FORM:
      // Only one form at a time: while form_ is set, a nested form start tag is dropped.
      if (form_ != NONE) return;
      close_p_in_button_scope();
      form_ = insert_element(t);
      return;
    case TAG_LI:
    case TAG_DD:
    case TAG_DT:
      // Looks down the stack for an li (for li) or a dd or dt (for either of those) to close;
      // <li>a<li>b yields sibling items. The search stops at a special element other than address,
      // div and p.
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
      // The marker stops formatting opened inside this element from being reopened outside it, and
      // ends the search for an open a; the end tag clears back to it.
      formatting_.push_back(MARKER);
      return;
    case TAG_TABLE:
      // Outside quirks mode an open p is closed before the table.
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
      // Void elements are inserted and popped at once, so they never get children.
      pop();
      return;
    // image is inserted as img with the rest of the tag kept.
    case TAG_IMAGE: {
      StartTag img = t;
      img.tag = TAG_IMG;
      reconstruct_formatting();
      insert_element(img);
      pop();
      return;
    }
    // Unlike the void elements above, these do not reopen formatting first.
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
      // The element's own name is passed, as for textarea and xmp.
      start_raw_text(KNOWN_NAMES[tag], false);
      raw_text_mode_ = true;
      return;
    case TAG_SELECT:
      reconstruct_formatting();
      insert_element(t);
      // A select inside any table-related mode gets the table variant of select mode.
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
      // rp and rt leave an open rtc in place, so they can sit inside it.
      if (in_scope(TAG_RUBY)) generate_implied_end_tags(TAG_RTC);
      insert_element(t);
      return;
    case TAG_MATH:
    case TAG_SVG:
      reconstruct_formatting();
      insert_element(t, tag == TAG_SVG ? Namespace::SVG : Namespace::MATHML);
      // A self-closing svg or math is popped at once; otherwise it stays current and following
      // tokens are read as its content.
      if (t.self_closing) pop();
      return;
    default:
      // head_element decides whether the tag is one of the head rules' own; when it returns true
      // nothing more is done here.
      if (head_element(t)) return;
      reconstruct_formatting();
      insert_element(t);
      return;
  }
}

void TreeBuilder::end_tag_in_body(std::uint16_t tag) {
  if (tag >= TAG_KNOWN_COUNT) {
    any_other_end_tag(tag);
    return;
  }
  if (BLOCK_ENDS.has(tag)) {
    // An end tag with no matching element in scope is ignored; otherwise everything above it
    // closes too, so </div> in <div><span>x also ends the span.
    if (!in_scope(tag)) return;
    generate_implied_end_tags();
    pop_until(tag);
    return;
  }
  if (HEADINGS.has(tag)) {
    // Any heading end tag closes the nearest open heading: </h2> ends an open h1.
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
      // Only the mode changes; body stays on the stack.
      if (in_scope(TAG_BODY)) mode_ = Mode::AFTER_BODY;
      return;
    case TAG_HTML:
      if (in_scope(TAG_BODY)) {
        mode_ = Mode::AFTER_BODY;
        // Reprocessed in after-body mode, and only when body is in scope.
        end_tag_in_mode(tag);
      }
      return;
    case TAG_FORM: {
      const std::uint32_t form = form_;
      // form_ is cleared first, so the form pointer is dropped even when nothing is closed.
      form_ = NONE;
      if (form == NONE || !on_stack_[form]) return;
      // In scope: nothing that bounds the default scope stands between it and the top.
      for (std::size_t i = open_.size(); i-- > 0;) {
        if (open_[i] == form) break;
        if (is_boundary(open_[i], Scope::DEFAULT)) return;
      }
      generate_implied_end_tags();
      // Only the form is removed; elements opened inside it stay open above its old place.
      remove_from_stack(form);
      return;
    }
    case TAG_P:
      // A stray </p> first creates an empty p, so </p> alone yields an empty paragraph.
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
      // Clears formatting entries back to the marker the start tag pushed.
      clear_formatting_to_marker();
      return;
    // </br> acts like <br>: an empty br is inserted and popped.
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

}  // namespace norta::sources::detail
