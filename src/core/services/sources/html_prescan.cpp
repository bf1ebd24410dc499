#include "services/sources/html_prescan.h"

#include <algorithm>
#include <array>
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
  struct Formatting {
    std::string name;  // empty for a marker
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
    k = past_attributes(k, self_closing);
    if (closing) {
      end_tag(name);
      return k;
    }
    start_tag(name, self_closing);
    if (one_of(name, RAW_TEXT_TAGS)) {
      if (name == "plaintext") return s_.size();
      return past_raw_text(k, name);
    }
    return k;
  }

  std::size_t past_gt(std::size_t from) const {
    const std::size_t gt = s_.find('>', from);
    return gt == std::string_view::npos ? s_.size() : gt + 1;
  }

  // Skips attributes, honouring quoted values; notes a "/>" ending.
  std::size_t past_attributes(std::size_t k, bool& self_closing) const {
    char prev = 0;
    while (k < s_.size()) {
      const char c = s_[k];
      if (c == '>') {
        self_closing = prev == '/';
        return k + 1;
      }
      if ((c == '"' || c == '\'') && (prev == '=' || is_space(prev))) {
        const std::size_t close = s_.find(c, k + 1);
        if (close == std::string_view::npos) return s_.size();
        k = close + 1;
        prev = c;
        continue;
      }
      if (!is_space(c)) prev = c;
      ++k;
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
        end_tag(name);
        return past_gt(m);
      }
      k = lt + 2;
    }
  }

  bool in_foreign_content() const { return foreign_ > 0; }

  void start_tag(const std::string& name, bool self_closing) {
    if (name == "html" || name == "head" || name == "body") return;
    if (one_of(name, VOID_TAGS)) return;
    if (self_closing && in_foreign_content()) return;
    if (!in_foreign_content()) implied_closes(name);
    reopen_formatting();
    if (name == "a" && formatting_open_since_marker("a")) end_tag("a");
    stack_.push_back(name);
    if (name == "svg" || name == "math") ++foreign_;
    if (one_of(name, FORMATTING_TAGS)) formatting_.push_back({name, true});
    if (one_of(name, MARKER_TAGS)) formatting_.push_back({{}, false});
    note_depth();
  }

  void implied_closes(const std::string& name) {
    if (one_of(name, CLOSES_P)) close_nearest({"p"}, SCOPE_LIMITS);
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

  // Pops back to and including the nearest open element named in `targets`, unless an element
  // named in `limits` comes first.
  template <std::size_t N>
  void close_nearest(std::initializer_list<const char*> targets,
                     const std::array<const char*, N>& limits) {
    for (std::size_t k = stack_.size(); k-- > 0;) {
      const std::string& open = stack_[k];
      if (std::any_of(targets.begin(), targets.end(), [&](const char* t) { return open == t; })) {
        pop_to(k);
        return;
      }
      if (one_of(open, limits)) return;
    }
  }

  void end_tag(const std::string& name) {
    for (std::size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k] == name) {
        pop_to(k);
        forget_formatting(name);
        return;
      }
    }
    // Not open: a formatting element that was closed implicitly is no longer reopened.
    forget_formatting(name);
  }

  // Pops the elements from index k up. Formatting elements popped this way stay listed and
  // will be reopened; a cell or object that closes drops the formatting opened inside it.
  void pop_to(std::size_t k) {
    while (stack_.size() > k) {
      const std::string name = stack_.back();
      stack_.pop_back();
      if (name == "svg" || name == "math") --foreign_;
      if (one_of(name, FORMATTING_TAGS)) mark_closed(name);
      if (one_of(name, MARKER_TAGS)) clear_to_marker();
    }
  }

  void mark_closed(const std::string& name) {
    for (std::size_t k = formatting_.size(); k-- > 0;) {
      if (formatting_[k].name.empty()) return;
      if (formatting_[k].name == name && formatting_[k].open) {
        formatting_[k].open = false;
        ++closed_formatting_;
        return;
      }
    }
  }

  void forget_formatting(const std::string& name) {
    for (std::size_t k = formatting_.size(); k-- > 0;) {
      if (formatting_[k].name.empty()) return;
      if (formatting_[k].name == name) {
        if (!formatting_[k].open) --closed_formatting_;
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(k));
        return;
      }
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

  bool formatting_open_since_marker(const char* name) const {
    for (std::size_t k = formatting_.size(); k-- > 0;) {
      if (formatting_[k].name.empty()) return false;
      if (formatting_[k].name == name) return true;
    }
    return false;
  }

  // Text and most start tags make a browser reopen the formatting elements closed implicitly.
  void reopen_formatting() {
    if (closed_formatting_ == 0) return;
    std::size_t first = formatting_.size();
    while (first > 0 && !formatting_[first - 1].name.empty()) --first;
    for (std::size_t k = first; k < formatting_.size(); ++k) {
      if (formatting_[k].open) continue;
      formatting_[k].open = true;
      --closed_formatting_;
      stack_.push_back(formatting_[k].name);
    }
    note_depth();
  }

  void note_depth() { deepest_ = std::max(deepest_, stack_.size() + closed_formatting_); }

  std::string_view s_;
  std::size_t limit_;
  std::vector<std::string> stack_;
  std::vector<Formatting> formatting_;
  std::size_t closed_formatting_ = 0;
  std::size_t foreign_ = 0;
  std::size_t deepest_ = 0;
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
