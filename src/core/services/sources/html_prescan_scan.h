/*
 * Declares NestingScan, which walks a page once and keeps a simplified copy of a browser's
 * tree-building state to track how deeply elements nest. The tag reader turns markup into
 * start_tag and end_tag calls. These update stack_, the open elements, and formatting_, the
 * formatting elements and markers, which refer to each other by id. A formatting element closed
 * implicitly stays in formatting_ and counts toward the depth until text or a start tag reopens
 * it. run drives the loop and returns the deepest point reached.
 */
#pragma once
// What the two halves of the nesting estimate share: the tag kinds and the scan itself, whose
// reading of tags is in html_prescan.cpp and whose model of open elements is in
// html_prescan_stack.cpp.
#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norta::sources::detail::prescan {

// A linear search by string comparison over a fixed list.
template <std::size_t N>
bool one_of(const std::string& name, const std::array<const char*, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Bits, so one tag can be several kinds at once; tag_flags returns the OR of its kinds.
enum TagFlag : unsigned {
  VOID = 1u << 0,
  RAW_TEXT = 1u << 1,
  FORMATTING = 1u << 2,
  MARKER = 1u << 3,
  CLOSES_PARAGRAPH = 1u << 4,
  SCOPE_LIMIT = 1u << 5,
  SPECIAL = 1u << 6,
  NO_REOPEN = 1u << 7,
};

class NestingScan final {
 public:
  NestingScan(std::string_view html, std::size_t stop_above) : s_(html), limit_(stop_above) {}

  std::size_t run() {
    std::size_t i = 0;
    // The limit is checked before each step of text plus tag, so the scan stops at the first step
    // after deepest_ passes limit_.
    while (i < s_.size() && deepest_ <= limit_) {
      const std::size_t lt = s_.find('<', i);
      const std::size_t text_end = lt == std::string_view::npos ? s_.size() : lt;
      // Non-blank text before the next '<' reopens formatting elements, as a browser does before
      // it inserts text.
      if (has_text(i, text_end)) reopen_formatting();
      if (lt == std::string_view::npos) break;
      i = tag_at(lt);
    }
    return deepest_;
  }

 private:
  // An element is identified by its id, not its position, because adoption rebuilds the stack and
  // reopening assigns a fresh id.
  struct Open {
    std::string name;
    std::size_t id;
    unsigned flags;
  };
  struct Formatting {
    std::string name;  // empty for a marker
    std::string key;   // name and attributes: what makes two entries identical
    std::size_t id;    // of the element on the stack while it is open
    bool open;
  };

  bool has_text(std::size_t from, std::size_t to) const;

  std::size_t tag_at(std::size_t lt);

  std::size_t past_gt(std::size_t from) const {
    const std::size_t gt = s_.find('>', from);
    return gt == std::string_view::npos ? s_.size() : gt + 1;
  }

  std::size_t past_attributes(std::size_t k, bool& self_closing, std::string* key) const;

  std::size_t past_raw_text(std::size_t k, const std::string& name);

  // foreign_ counts the open svg and math elements. Inside them, self-closing tags open nothing
  // and no implied closes apply.
  bool in_foreign_content() const { return foreign_ > 0; }

  void start_tag(const std::string& name, unsigned flags, const std::string& attributes,
                 bool self_closing);

  void add_formatting(const std::string& name, const std::string& key, std::size_t id);

  void implied_closes(const std::string& name, unsigned flags);

  void close_nearest_in_scope(const char* target);

  // Pops back to and including the nearest open element named in `targets`, unless an element
  // named in `limits` comes first.
  template <std::size_t N>
  void close_nearest(std::initializer_list<const char*> targets,
                     const std::array<const char*, N>& limits) {
    for (std::size_t k = stack_.size(); k-- > 0;) {
      const std::string& open = stack_[k].name;
      if (std::any_of(targets.begin(), targets.end(), [&](const char* t) { return open == t; })) {
        pop_to(k);
        return;
      }
      if (one_of(open, limits)) return;
    }
  }

  void end_tag(const std::string& name, unsigned flags);

  void close_element(const std::string& name);

  void close_unless_special_first(const std::string& name);

  void adopt(const std::string& name);

  static std::ptrdiff_t as_offset(std::size_t k) { return static_cast<std::ptrdiff_t>(k); }

  std::optional<std::size_t> stack_position(std::size_t id) const;

  std::optional<std::size_t> formatting_of(std::size_t id) const;

  std::optional<std::size_t> last_formatting(const std::string& name) const;

  void erase_formatting(std::size_t k) {
    if (!formatting_[k].open) --closed_formatting_;
    formatting_.erase(formatting_.begin() + as_offset(k));
  }

  void remove_formatting_by_id(std::size_t id) {
    if (const auto k = formatting_of(id)) erase_formatting(*k);
  }

  void pop_to(std::size_t k);

  void mark_closed(std::size_t id);

  void clear_to_marker();

  void reopen_formatting();

  // Formatting elements that are closed but still listed count as open, since the next text brings
  // them back.
  void note_depth() { deepest_ = std::max(deepest_, stack_.size() + closed_formatting_); }

  std::string_view s_;
  std::size_t limit_;
  std::vector<Open> stack_;
  std::vector<Formatting> formatting_;
  // The number of formatting_ entries whose open is false; reopen_formatting returns at once when
  // it is zero.
  std::size_t closed_formatting_ = 0;
  std::size_t foreign_ = 0;
  std::size_t deepest_ = 0;
  // Starts at 1, while markers carry id 0, so no element's id matches a marker.
  std::size_t next_id_ = 1;
};

}  // namespace norta::sources::detail::prescan
