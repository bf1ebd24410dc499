/*
 * Rewrites tags and white space in UTF-8 text by scanning it directly, without building a tree.
 * The line-break rewrite stops at each "<" and accepts only "br" in any case, followed by white
 * space, an optional "/" and then ">". The general tag rewrite replaces everything from a "<" to
 * the next ">". Collapsing white space decodes one code point at a time through the utf8 helpers.
 */
#include "text/markup.h"

#include "text/utf8.h"

namespace norta::text {

namespace {

// Bytes of the white-space code point at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  // Decodes into a copy of the index, so the caller's position stays put and the byte count is the
  // difference.
  std::size_t next = i;
  return is_space(next_code_point(s, next)) ? next - i : 0;
}

}  // namespace

std::string replace_br_tags(std::string_view utf8, std::string_view replacement) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  // Bytes suffice to find the tags: "<", "b", "r", "/" and ">" never occur inside a multi-byte
  // UTF-8 sequence; only the white space inside a tag needs decoding.
  while (i < utf8.size()) {
    const std::size_t lt = utf8.find('<', i);
    if (lt == std::string_view::npos) break;
    out.append(utf8.substr(i, lt - i));
    i = lt + 1;
    // The bounds check makes sure the bytes at lt + 1 and lt + 2 exist. Letter case is ignored, so
    // "<BR>" and "<bR/>" both match.
    if (lt + 2 < utf8.size() && (utf8[lt + 1] == 'b' || utf8[lt + 1] == 'B') &&
        (utf8[lt + 2] == 'r' || utf8[lt + 2] == 'R')) {
      std::size_t j = lt + 3;
      while (j < utf8.size()) {
        const std::size_t n = space_at(utf8, j);
        if (n == 0) break;
        j += n;
      }
      if (j < utf8.size() && utf8[j] == '/') ++j;
      if (j < utf8.size() && utf8[j] == '>') {
        out.append(replacement);
        i = j + 1;
        continue;
      }
    }
    // Not a line break: only the "<" is copied, and the next find copies what follows as plain
    // text. For "<bra>", "<" is emitted here and "bra>" is copied later.
    out.push_back('<');
  }
  if (i < utf8.size()) out.append(utf8.substr(i));
  return out;
}

std::string replace_tags(std::string_view utf8, std::string_view replacement) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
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
    // For "a<b>c" this appends "a", then the replacement, and scanning resumes at "c".
    out.append(utf8.substr(i, lt - i));
    out.append(replacement);
    i = gt + 1;
  }
  if (i < utf8.size()) out.append(utf8.substr(i));
  return out;
}

std::string collapse_whitespace(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  bool in_space = false;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t n = space_at(utf8, i);
    if (n > 0) {
      // Only the first code point of a run emits a space. Leading and trailing runs also become
      // one space, since nothing is trimmed.
      if (!in_space) out.push_back(' ');
      in_space = true;
      i += n;
      continue;
    }
    std::size_t next = i;
    next_code_point(utf8, next);
    // Other code points are copied as their original bytes, so an ill-formed sequence is kept as
    // written and not turned into U+FFFD.
    out.append(utf8.substr(i, next - i));
    in_space = false;
    i = next;
  }
  return out;
}

}  // namespace norta::text
