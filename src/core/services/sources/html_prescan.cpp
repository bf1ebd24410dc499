#include "services/sources/html_prescan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norta::sources::detail {

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

template <std::size_t N>
bool one_of(const std::string& name, const std::array<const char*, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

constexpr std::array<const char*, 16> VOID_TAGS{
    "area", "base", "br",    "col",    "embed", "hr",  "img",   "input",
    "link", "meta", "param", "source", "track", "wbr", "frame", "keygen"};
// Their content is text up to their own end tag.
constexpr std::array<const char*, 9> RAW_TEXT_TAGS{
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"};
constexpr std::array<const char*, 14> FORMATTING_TAGS{"a",      "b",      "big",  "code", "em",
                                                      "font",   "i",      "nobr", "s",    "small",
                                                      "strike", "strong", "tt",   "u"};
constexpr std::array<const char*, 7> MARKER_TAGS{"td",     "th",      "caption", "object",
                                                 "applet", "marquee", "template"};
// Start tags that close an open p.
constexpr std::array<const char*, 32> CLOSES_P{
    "address",    "article", "aside",   "blockquote", "details", "div",  "dl",  "fieldset",
    "figcaption", "figure",  "footer",  "form",       "h1",      "h2",   "h3",  "h4",
    "h5",         "h6",      "header",  "hr",         "main",    "menu", "nav", "ol",
    "p",          "pre",     "section", "table",      "ul",      "li",   "dd",  "dt"};
// Elements that an implied close does not reach past.
constexpr std::array<const char*, 10> SCOPE_LIMITS{
    "table", "td", "th", "button", "applet", "caption", "marquee", "object", "template", "html"};

// Elements HTML's tree rules treat apart: a misnested formatting end tag leaves them open, and
// an end tag that is not theirs stops at them.
constexpr std::array<const char*, 70> SPECIAL_TAGS{
    "address",    "applet",  "area",   "article",   "aside",    "base",     "basefont", "bgsound",
    "blockquote", "body",    "br",     "button",    "caption",  "center",   "col",      "colgroup",
    "dd",         "details", "dir",    "div",       "dl",       "dt",       "embed",    "fieldset",
    "figcaption", "figure",  "footer", "form",      "frame",    "frameset", "h1",       "h2",
    "h3",         "h4",      "h5",     "h6",        "head",     "header",   "hgroup",   "hr",
    "html",       "iframe",  "img",    "input",     "li",       "link",     "listing",  "main",
    "marquee",    "menu",    "meta",   "nav",       "noembed",  "noframes", "noscript", "object",
    "ol",         "p",       "param",  "plaintext", "pre",      "section",  "select",   "summary",
    "table",      "tbody",   "td",     "template",  "textarea", "ul"};
// Start tags before which a browser does not reopen the formatting elements closed implicitly.
constexpr std::array<const char*, 46> NO_REOPEN_TAGS{
    "address", "article", "aside",    "blockquote", "center",  "details", "dialog",  "dir",
    "div",     "dl",      "fieldset", "figcaption", "figure",  "footer",  "header",  "hgroup",
    "main",    "menu",    "nav",      "ol",         "p",       "section", "summary", "ul",
    "h1",      "h2",      "h3",       "h4",         "h5",      "h6",      "pre",     "listing",
    "form",    "li",      "dd",       "dt",         "table",   "hr",      "tr",      "td",
    "th",      "tbody",   "thead",    "tfoot",      "caption", "template"};
// A browser keeps at most this many identical formatting elements waiting to be reopened.
constexpr std::size_t MAX_IDENTICAL_FORMATTING = 3;
// The adoption of a misnested formatting element runs at most this many rounds.
constexpr int MAX_ADOPTION_ROUNDS = 8;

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

// The kinds of a lower-case tag name, looked up once per tag.
unsigned tag_flags(std::string_view name) {
  static const auto table = [] {
    std::unordered_map<std::string_view, unsigned> t;
    const auto add = [&t](const auto& names, unsigned flag) {
      for (const char* n : names) t[n] |= flag;
    };
    add(VOID_TAGS, VOID);
    add(RAW_TEXT_TAGS, RAW_TEXT);
    add(FORMATTING_TAGS, FORMATTING);
    add(MARKER_TAGS, MARKER);
    add(CLOSES_P, CLOSES_PARAGRAPH);
    add(SCOPE_LIMITS, SCOPE_LIMIT);
    add(SPECIAL_TAGS, SPECIAL);
    add(NO_REOPEN_TAGS, NO_REOPEN);
    return t;
  }();
  const auto it = table.find(name);
  return it == table.end() ? 0u : it->second;
}

class NestingScan final {
 public:
  NestingScan(std::string_view html, std::size_t stop_above) : s_(html), limit_(stop_above) {}

  std::size_t run() {
    std::size_t i = 0;
    while (i < s_.size() && deepest_ <= limit_) {
      const std::size_t lt = s_.find('<', i);
      const std::size_t text_end = lt == std::string_view::npos ? s_.size() : lt;
      if (has_text(i, text_end)) reopen_formatting();
      if (lt == std::string_view::npos) break;
      i = tag_at(lt);
    }
    return deepest_;
  }

 private:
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

  bool has_text(std::size_t from, std::size_t to) const {
    for (std::size_t k = from; k < to; ++k) {
      if (!is_space(s_[k])) return true;
    }
    return false;
  }

  // Reads the markup that starts at `lt`; returns where scanning goes on.
  std::size_t tag_at(std::size_t lt) {
    const std::string_view rest = s_.substr(lt);
    if (rest.starts_with("<!--")) {
      const std::size_t end = s_.find("-->", lt + 4);
      return end == std::string_view::npos ? s_.size() : end + 3;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) return past_gt(lt + 2);
    const bool closing = rest.starts_with("</");
    std::size_t k = lt + (closing ? 2 : 1);
    if (k >= s_.size() || !is_alpha(s_[k])) {
      if (!closing) return lt + 1;  // a lone "<" is text
      return past_gt(k);            // "</>" or "</ …": a bogus comment
    }
    std::string name;
    while (k < s_.size() && !is_space(s_[k]) && s_[k] != '/' && s_[k] != '>') {
      name.push_back(lower(s_[k++]));
    }
    bool self_closing = false;
    std::string key;
    const unsigned flags = tag_flags(name);
    const bool keyed = !closing && (flags & FORMATTING) != 0;
    k = past_attributes(k, self_closing, keyed ? &key : nullptr);
    if (closing) {
      end_tag(name, flags);
      return k;
    }
    start_tag(name, flags, key, self_closing);
    if ((flags & RAW_TEXT) != 0) {
      if (name == "plaintext") return s_.size();
      return past_raw_text(k, name);
    }
    return k;
  }

  std::size_t past_gt(std::size_t from) const {
    const std::size_t gt = s_.find('>', from);
    return gt == std::string_view::npos ? s_.size() : gt + 1;
  }

  // Reads attributes as a browser's tokenizer does; notes a "/>" ending and, with `key`, the
  // attributes in a canonical form (first of each name, sorted).
  std::size_t past_attributes(std::size_t k, bool& self_closing, std::string* key) const {
    std::vector<std::pair<std::string, std::string>> attributes;
    const std::size_t n = s_.size();
    while (k < n) {
      while (k < n && is_space(s_[k])) ++k;
      if (k >= n) break;
      if (s_[k] == '>') {
        self_closing = k > 0 && s_[k - 1] == '/';
        ++k;
        break;
      }
      if (s_[k] == '/') {
        ++k;
        continue;
      }
      const std::size_t name_from = k++;  // a name may begin with "="
      while (k < n && !is_space(s_[k]) && s_[k] != '/' && s_[k] != '>' && s_[k] != '=') ++k;
      const std::size_t name_to = k;
      std::size_t m = k;
      while (m < n && is_space(s_[m])) ++m;
      std::string_view value;
      if (m < n && s_[m] == '=') {
        k = m + 1;
        while (k < n && is_space(s_[k])) ++k;
        if (k < n && (s_[k] == '"' || s_[k] == '\'')) {
          const std::size_t close = s_.find(s_[k], k + 1);
          if (close == std::string_view::npos) return n;
          value = s_.substr(k + 1, close - k - 1);
          k = close + 1;
        } else {
          const std::size_t from = k;
          while (k < n && !is_space(s_[k]) && s_[k] != '>') ++k;
          value = s_.substr(from, k - from);
        }
      }
      if (key != nullptr) {
        std::string name;
        for (std::size_t c = name_from; c < name_to; ++c) name.push_back(lower(s_[c]));
        attributes.emplace_back(std::move(name), std::string(value));
      }
    }
    if (key != nullptr && !attributes.empty()) {
      std::stable_sort(attributes.begin(), attributes.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t a = 0; a < attributes.size(); ++a) {
        if (a > 0 && attributes[a].first == attributes[a - 1].first) continue;
        *key += ' ' + attributes[a].first + '=' + attributes[a].second;
      }
    }
    return k;
  }

  std::size_t past_raw_text(std::size_t k, const std::string& name) {
    while (true) {
      const std::size_t lt = s_.find("</", k);
      if (lt == std::string_view::npos) return s_.size();
      std::size_t m = lt + 2;
      std::size_t j = 0;
      while (j < name.size() && m < s_.size() && lower(s_[m]) == name[j]) {
        ++m;
        ++j;
      }
      if (j == name.size() && (m >= s_.size() || is_space(s_[m]) || s_[m] == '>' || s_[m] == '/')) {
        close_element(name);
        return past_gt(m);
      }
      k = lt + 2;
    }
  }

  bool in_foreign_content() const { return foreign_ > 0; }

  void start_tag(const std::string& name, unsigned flags, const std::string& attributes,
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
  void add_formatting(const std::string& name, const std::string& key, std::size_t id) {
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

  void implied_closes(const std::string& name, unsigned flags) {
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
  void close_nearest_in_scope(const char* target) {
    for (std::size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].name == target) {
        pop_to(k);
        return;
      }
      if ((stack_[k].flags & SCOPE_LIMIT) != 0) return;
    }
  }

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

  void end_tag(const std::string& name, unsigned flags) {
    if ((flags & FORMATTING) != 0) {
      adopt(name);
    } else if ((flags & SPECIAL) != 0) {
      close_element(name);
    } else {
      close_unless_special_first(name);
    }
  }

  // The end tag of a special element closes it and every element opened after it.
  void close_element(const std::string& name) {
    for (std::size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].name == name) {
        pop_to(k);
        return;
      }
    }
  }

  // Any other end tag closes the nearest open element of its name, but is ignored when a
  // special element stands between (a span end tag does not close a div opened inside it).
  void close_unless_special_first(const std::string& name) {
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
  void adopt(const std::string& name) {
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

  static std::ptrdiff_t as_offset(std::size_t k) { return static_cast<std::ptrdiff_t>(k); }

  std::optional<std::size_t> stack_position(std::size_t id) const {
    for (std::size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].id == id) return k;
    }
    return std::nullopt;
  }

  std::optional<std::size_t> formatting_of(std::size_t id) const {
    for (std::size_t k = formatting_.size(); k-- > 0;) {
      if (formatting_[k].name.empty()) return std::nullopt;
      if (formatting_[k].id == id) return k;
    }
    return std::nullopt;
  }

  std::optional<std::size_t> last_formatting(const std::string& name) const {
    for (std::size_t k = formatting_.size(); k-- > 0;) {
      if (formatting_[k].name.empty()) return std::nullopt;
      if (formatting_[k].name == name) return k;
    }
    return std::nullopt;
  }

  void erase_formatting(std::size_t k) {
    if (!formatting_[k].open) --closed_formatting_;
    formatting_.erase(formatting_.begin() + as_offset(k));
  }

  void remove_formatting_by_id(std::size_t id) {
    if (const auto k = formatting_of(id)) erase_formatting(*k);
  }

  // Pops the elements from index k up. Formatting elements popped this way stay listed and
  // will be reopened; a cell or object that closes drops the formatting opened inside it.
  void pop_to(std::size_t k) {
    while (stack_.size() > k) {
      const Open top = stack_.back();
      stack_.pop_back();
      if (top.name == "svg" || top.name == "math") --foreign_;
      if ((top.flags & FORMATTING) != 0) mark_closed(top.id);
      if ((top.flags & MARKER) != 0) clear_to_marker();
    }
  }

  void mark_closed(std::size_t id) {
    if (const auto k = formatting_of(id); k && formatting_[*k].open) {
      formatting_[*k].open = false;
      ++closed_formatting_;
    }
  }

  void clear_to_marker() {
    while (!formatting_.empty()) {
      const Formatting f = formatting_.back();
      formatting_.pop_back();
      if (f.name.empty()) return;
      if (!f.open) --closed_formatting_;
    }
  }

  // Text and most start tags make a browser reopen the formatting elements closed implicitly.
  void reopen_formatting() {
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

  void note_depth() { deepest_ = std::max(deepest_, stack_.size() + closed_formatting_); }

  std::string_view s_;
  std::size_t limit_;
  std::vector<Open> stack_;
  std::vector<Formatting> formatting_;
  std::size_t closed_formatting_ = 0;
  std::size_t foreign_ = 0;
  std::size_t deepest_ = 0;
  std::size_t next_id_ = 1;
};

}  // namespace

std::size_t estimate_nesting(std::string_view html, std::size_t stop_above) {
  return NestingScan(html, stop_above).run();
}

std::string page_refusal(std::string_view html) {
  if (html.size() > MAX_PARSE_BYTES) return PAGE_TOO_LARGE_ERROR;
  if (estimate_nesting(html) > MAX_PARSE_NESTING) return PAGE_TOO_DEEP_ERROR;
  return {};
}

}  // namespace norta::sources::detail
