#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "services/sources/html_prescan_scan.h"

namespace norta::sources::detail::prescan {

namespace {

// A browser keeps at most this many identical formatting elements waiting to be reopened.
constexpr std::size_t MAX_IDENTICAL_FORMATTING = 3;
// The adoption of a misnested formatting element runs at most this many rounds.
constexpr int MAX_ADOPTION_ROUNDS = 8;

}  // namespace

void NestingScan::start_tag(const std::string& name, unsigned flags, const std::string& attributes,
                            bool self_closing) {
  if (name == "html" || name == "head" || name == "body") return;
  if ((flags & VOID) != 0) {
    if ((flags & NO_REOPEN) == 0) reopen_formatting();
    return;
  }
  if (self_closing && in_foreign_content()) return;
  if (!in_foreign_content()) implied_closes(name, flags);
  if (name == "a") {
    // A link inside a link closes the outer one first, as its end tag would.
    if (const auto f = last_formatting("a")) {
      const std::size_t id = formatting_[*f].id;
      adopt("a");
      remove_formatting_by_id(id);
      if (const auto at = stack_position(id)) stack_.erase(stack_.begin() + as_offset(*at));
    }
  }
  if ((flags & NO_REOPEN) == 0) reopen_formatting();
  const std::size_t id = next_id_++;
  stack_.push_back({name, id, flags});
  if (name == "svg" || name == "math") ++foreign_;
  if ((flags & FORMATTING) != 0) add_formatting(name, name + attributes, id);
  if ((flags & MARKER) != 0) formatting_.push_back({{}, {}, 0, false});
  note_depth();
}

// Entries for identical formatting elements beyond the few a browser keeps are dropped, the
// oldest first: such elements stay open where they are but are never reopened.
void NestingScan::add_formatting(const std::string& name, const std::string& key, std::size_t id) {
  std::size_t identical = 0;
  std::size_t oldest = formatting_.size();
  for (std::size_t k = formatting_.size(); k-- > 0;) {
    if (formatting_[k].name.empty()) break;
    if (formatting_[k].key == key) {
      ++identical;
      oldest = k;
    }
  }
  if (identical >= MAX_IDENTICAL_FORMATTING) erase_formatting(oldest);
  formatting_.push_back({name, key, id, true});
}

void NestingScan::implied_closes(const std::string& name, unsigned flags) {
  if ((flags & CLOSES_PARAGRAPH) != 0) close_nearest_in_scope("p");
  if (name == "li") close_nearest({"li"}, std::array<const char*, 3>{"ul", "ol", "table"});
  if (name == "dd" || name == "dt") {
    close_nearest({"dd", "dt"}, std::array<const char*, 2>{"dl", "table"});
  }
  if (name == "tr" || name == "tbody" || name == "thead" || name == "tfoot") {
    close_nearest({"tr"}, std::array<const char*, 1>{"table"});
  }
  if (name == "tbody" || name == "thead" || name == "tfoot") {
    close_nearest({"tbody", "thead", "tfoot"}, std::array<const char*, 1>{"table"});
  }
  if (name == "td" || name == "th") {
    close_nearest({"td", "th"}, std::array<const char*, 2>{"tr", "table"});
  }
  if (name == "option" || name == "optgroup") {
    close_nearest({"option"}, std::array<const char*, 1>{"select"});
  }
}

// Pops back to and including the nearest open element `target` unless an element that
// bounds a scope comes first.
void NestingScan::close_nearest_in_scope(const char* target) {
  for (std::size_t k = stack_.size(); k-- > 0;) {
    if (stack_[k].name == target) {
      pop_to(k);
      return;
    }
    if ((stack_[k].flags & SCOPE_LIMIT) != 0) return;
  }
}

void NestingScan::end_tag(const std::string& name, unsigned flags) {
  if ((flags & FORMATTING) != 0) {
    adopt(name);
  } else if ((flags & SPECIAL) != 0) {
    close_element(name);
  } else {
    close_unless_special_first(name);
  }
}

// The end tag of a special element closes it and every element opened after it.
void NestingScan::close_element(const std::string& name) {
  for (std::size_t k = stack_.size(); k-- > 0;) {
    if (stack_[k].name == name) {
      pop_to(k);
      return;
    }
  }
}

// Any other end tag closes the nearest open element of its name, but is ignored when a
// special element stands between (a span end tag does not close a div opened inside it).
void NestingScan::close_unless_special_first(const std::string& name) {
  for (std::size_t k = stack_.size(); k-- > 0;) {
    if (stack_[k].name == name) {
      pop_to(k);
      return;
    }
    if ((stack_[k].flags & SPECIAL) != 0) return;
  }
}

// The end tag of a formatting element, as a browser adopts it: when a block was opened inside
// the element, the block stays open and the element is reopened inside it.
void NestingScan::adopt(const std::string& name) {
  for (int round = 0; round < MAX_ADOPTION_ROUNDS; ++round) {
    const auto f = last_formatting(name);
    if (!f) {
      if (round == 0) close_unless_special_first(name);
      return;
    }
    const std::size_t id = formatting_[*f].id;
    const auto at = stack_position(id);
    if (!at) {
      erase_formatting(*f);
      return;
    }
    std::size_t block = *at + 1;
    while (block < stack_.size() && (stack_[block].flags & SPECIAL) == 0) ++block;
    if (block == stack_.size()) {
      pop_to(*at);
      remove_formatting_by_id(id);
      return;
    }
    // Between the element and the block, elements still waiting to be reopened are cloned in
    // place (at most three), the others are dropped; the element itself moves below the
    // block.
    std::vector<Open> between;
    std::size_t counter = 0;
    for (std::size_t k = block; k-- > *at + 1;) {
      ++counter;
      const auto entry = formatting_of(stack_[k].id);
      if (entry && counter > 3) {
        erase_formatting(*entry);
        continue;
      }
      if (!entry) continue;
      between.push_back(stack_[k]);
    }
    std::reverse(between.begin(), between.end());
    std::vector<Open> rebuilt(stack_.begin(), stack_.begin() + as_offset(*at));
    rebuilt.insert(rebuilt.end(), between.begin(), between.end());
    rebuilt.push_back(stack_[block]);
    const std::size_t moved = next_id_++;
    rebuilt.push_back({name, moved, FORMATTING});
    rebuilt.insert(rebuilt.end(), stack_.begin() + as_offset(block) + 1, stack_.end());
    stack_ = std::move(rebuilt);
    if (const auto entry = formatting_of(id)) formatting_[*entry].id = moved;
    note_depth();
  }
}

std::optional<std::size_t> NestingScan::stack_position(std::size_t id) const {
  for (std::size_t k = stack_.size(); k-- > 0;) {
    if (stack_[k].id == id) return k;
  }
  return std::nullopt;
}

std::optional<std::size_t> NestingScan::formatting_of(std::size_t id) const {
  for (std::size_t k = formatting_.size(); k-- > 0;) {
    if (formatting_[k].name.empty()) return std::nullopt;
    if (formatting_[k].id == id) return k;
  }
  return std::nullopt;
}

std::optional<std::size_t> NestingScan::last_formatting(const std::string& name) const {
  for (std::size_t k = formatting_.size(); k-- > 0;) {
    if (formatting_[k].name.empty()) return std::nullopt;
    if (formatting_[k].name == name) return k;
  }
  return std::nullopt;
}

// Pops the elements from index k up. Formatting elements popped this way stay listed and
// will be reopened; a cell or object that closes drops the formatting opened inside it.
void NestingScan::pop_to(std::size_t k) {
  while (stack_.size() > k) {
    const Open top = stack_.back();
    stack_.pop_back();
    if (top.name == "svg" || top.name == "math") --foreign_;
    if ((top.flags & FORMATTING) != 0) mark_closed(top.id);
    if ((top.flags & MARKER) != 0) clear_to_marker();
  }
}

void NestingScan::mark_closed(std::size_t id) {
  if (const auto k = formatting_of(id); k && formatting_[*k].open) {
    formatting_[*k].open = false;
    ++closed_formatting_;
  }
}

void NestingScan::clear_to_marker() {
  while (!formatting_.empty()) {
    const Formatting f = formatting_.back();
    formatting_.pop_back();
    if (f.name.empty()) return;
    if (!f.open) --closed_formatting_;
  }
}

// Text and most start tags make a browser reopen the formatting elements closed implicitly.
void NestingScan::reopen_formatting() {
  if (closed_formatting_ == 0) return;
  std::size_t first = formatting_.size();
  while (first > 0 && !formatting_[first - 1].name.empty()) --first;
  for (std::size_t k = first; k < formatting_.size(); ++k) {
    if (formatting_[k].open) continue;
    formatting_[k].open = true;
    formatting_[k].id = next_id_++;
    --closed_formatting_;
    stack_.push_back({formatting_[k].name, formatting_[k].id, FORMATTING});
  }
  note_depth();
}

}  // namespace norta::sources::detail::prescan
