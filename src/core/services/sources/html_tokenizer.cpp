/*
 * Splits a page into text, comments, a doctype, and start and end tags, and passes each to
 * TreeBuilder's on_ handlers. tokenize advances pos_ and checks for cancellation on every step.
 * While raw_ is set, a step reads raw text up to the end tag named by raw_name_ and decodes
 * character references only when raw_references_ is set. Attributes live in a reusable scratch
 * vector, where attributes_used_ counts the live slots, so a tag needs no new slots once the
 * vector has grown.
 */
#include <cstring>
#include <string>

#include "services/sources/html_build.h"
#include "text/html_entities.h"

namespace norta::sources::detail {

void TreeBuilder::emit_text(std::string_view raw, bool references) {
  // One leading newline is dropped, only from the very next text chunk. The flag clears whether or
  // not that chunk starts with a newline.
  if (skip_newline_) {
    skip_newline_ = false;
    if (!raw.empty() && raw[0] == '\n') raw.remove_prefix(1);
  }
  if (raw.empty()) return;
  const bool has_nul = raw.find('\0') != std::string_view::npos;
  // Text with nothing to decode and no NUL goes to on_text as a view into the page, without a
  // copy.
  if ((!references || raw.find('&') == std::string_view::npos) && !has_nul) {
    on_text(raw);
    return;
  }
  text_scratch_ = references ? text::decode_html_entities(raw) : std::string(raw);
  // NUL bytes are removed after decoding, so "a\0b" reaches on_text as "ab".
  if (has_nul) std::erase(text_scratch_, '\0');
  on_text(text_scratch_);
}

// The text up to the end tag of the raw text element, then that end tag.
void TreeBuilder::raw_text() {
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
    // The end tag must match raw_name_ ignoring ASCII case, then be followed by white space, '/',
    // '>' or the end of input. For raw_name_ "script", "</SCRIPT >" ends the text but "</scriptx>"
    // does not.
    const std::size_t after = lt + 2 + raw_name_.size();
    if (after <= size && iequals_ascii(in_.substr(lt + 2, raw_name_.size()), raw_name_) &&
        (after == size || is_space(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
      emit_text(in_.substr(pos_, lt - pos_), raw_references_);
      // pos_ stays on the end tag, so the main loop reads it as an ordinary tag and the handlers
      // close the element.
      pos_ = lt;
      raw_ = false;
      return;
    }
    at = lt + 2;
  }
}

void TreeBuilder::tokenize() {
  const std::size_t size = in_.size();
  while (pos_ < size) {
    check_cancel();
    if (raw_) {
      raw_text();
      continue;
    }
    if (in_[pos_] != '<') {
      // All text up to the next '<' forms one chunk, with character references decoded.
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
        // "</>" is dropped without any output.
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
        // pos_ + 9 is just past "<!doctype"; the text up to '>' is passed on untrimmed.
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
      // A '<' not followed by a letter, '/', '!' or '?' is literal text, as in "a < b".
      emit_text(in_.substr(pos_, 1), false);
      ++pos_;
    }
  }
  // A pending raw_text_mode_ element is popped when input ends, and the flag is reset.
  if (raw_text_mode_) {
    pop();
    raw_text_mode_ = false;
  }
}

void TreeBuilder::bogus_comment(std::size_t from) {
  const std::size_t gt = in_.find('>', from);
  pos_ = gt == std::string_view::npos ? in_.size() : gt + 1;
  on_comment();
}

void TreeBuilder::comment() {
  const std::size_t start = pos_ + 4;
  const std::string_view rest = in_.substr(start);
  // "<!-->" and "<!--->" are complete, empty comments.
  if (rest.starts_with(">")) {
    pos_ = start + 1;
  } else if (rest.starts_with("->")) {
    pos_ = start + 2;
  } else {
    std::size_t end = in_.size();
    std::size_t skip = 0;
    // Both "-->" and "--!>" end the comment. With neither, end stays at the page size and skip at
    // 0, so the comment runs to the end.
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
void TreeBuilder::tag(bool end) {
  const std::size_t size = in_.size();
  std::size_t i = pos_ + (end ? 2 : 1);
  name_.clear();
  while (i < size && !is_space(in_[i]) && in_[i] != '/' && in_[i] != '>') {
    const char c = in_[i++];
    if (c == '\0') {
      // A NUL in a tag name becomes U+FFFD, written as UTF-8.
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
      // Only a '/' directly before '>' marks a self-closing tag; a lone '/' anywhere else is
      // skipped.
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
    // next_attribute_name has already advanced attributes_used_, so the current slot is
    // attributes_used_ - 1. A name without '=' keeps the empty value its slot was cleared to.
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
      // Values without '&' are copied as they are; all others go through attribute decoding of
      // character references.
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
      // The new attribute sits in the last live slot, so decrementing attributes_used_ discards it
      // and the earlier value wins: a=1 a=2 keeps a=1.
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
  // Only the live slots are copied, so stale slots beyond attributes_used_ never reach
  // on_start_tag; t.attributes points at this member.
  attribute_view_.assign(attributes_.begin(),
                         attributes_.begin() + static_cast<std::ptrdiff_t>(attributes_used_));
  StartTag t;
  t.tag = number;
  t.name = name_;
  t.self_closing = self_closing;
  t.attributes = &attribute_view_;
  on_start_tag(t);
}

std::string& TreeBuilder::next_attribute_name() {
  // The scratch vector only grows; its slots are cleared and reused by later tags.
  if (attributes_used_ == attributes_.size()) attributes_.emplace_back();
  ScratchAttribute& a = attributes_[attributes_used_++];
  a.name.clear();
  a.value.clear();
  return a.name;
}

}  // namespace norta::sources::detail
