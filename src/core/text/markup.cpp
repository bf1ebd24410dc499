#include "text/markup.h"

#include "text/utf8.h"

namespace norta::text {

std::string replace_br_tags(std::string_view utf8, std::string_view replacement) {
  const std::u32string s = to_u32(utf8);
  const std::u32string rep = to_u32(replacement);
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == U'<' && i + 2 < s.size() && (s[i + 1] == U'b' || s[i + 1] == U'B') &&
        (s[i + 2] == U'r' || s[i + 2] == U'R')) {
      std::size_t j = i + 3;
      while (j < s.size() && is_space(s[j])) ++j;
      if (j < s.size() && s[j] == U'/') ++j;
      if (j < s.size() && s[j] == U'>') {
        out += rep;
        i = j + 1;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return to_utf8(out);
}

std::string replace_tags(std::string_view utf8, std::string_view replacement) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  // Bytes suffice: "<" and ">" never occur inside a multi-byte UTF-8 sequence.
  while (i < utf8.size()) {
    const std::size_t lt = utf8.find('<', i);
    if (lt == std::string_view::npos) break;
    const std::size_t gt = utf8.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // no later "<" can close either
    if (gt == lt + 1) {                       // "<>" is no tag
      out.append(utf8.substr(i, lt + 1 - i));
      i = lt + 1;
      continue;
    }
    out.append(utf8.substr(i, lt - i));
    out.append(replacement);
    i = gt + 1;
  }
  if (i < utf8.size()) out.append(utf8.substr(i));
  return out;
}

std::string collapse_whitespace(std::string_view utf8) {
  const std::u32string s = to_u32(utf8);
  std::u32string out;
  out.reserve(s.size());
  bool in_space = false;
  for (char32_t c : s) {
    if (is_space(c)) {
      if (!in_space) out.push_back(U' ');
      in_space = true;
    } else {
      out.push_back(c);
      in_space = false;
    }
  }
  return to_utf8(out);
}

}  // namespace norta::text
