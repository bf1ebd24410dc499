#include "text/html_entities.h"

#include <algorithm>

#include "text/html_entity_table.h"
#include "text/utf8.h"

namespace norta::text {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// What the HTML standard maps numeric references 0x80 to 0x9F to (windows-1252); 0 keeps the
// code point as written.
constexpr char32_t C1_REPLACEMENTS[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const detail::HtmlEntity* find_entity(std::string_view name) {
  const auto* begin = detail::HTML_ENTITIES;
  const auto* end = begin + detail::HTML_ENTITY_COUNT;
  const auto* it = std::lower_bound(
      begin, end, name, [](const detail::HtmlEntity& e, std::string_view n) { return e.name < n; });
  return (it != end && it->name == name) ? it : nullptr;
}

// A numeric reference starting at text[i] == '#'. Returns the characters consumed after the
// "&" (0 when there is no digit, which leaves the text as it is).
std::size_t decode_numeric(std::string_view text, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  int base = 10;
  if (j < text.size() && (text[j] == 'x' || text[j] == 'X')) {
    base = 16;
    ++j;
  }
  const std::size_t digits_start = j;
  char32_t value = 0;
  bool too_large = false;
  while (j < text.size()) {
    const int d =
        base == 16 ? hex_value(text[j]) : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
    if (d < 0) break;
    if (!too_large) {
      value = value * static_cast<char32_t>(base) + static_cast<char32_t>(d);
      if (value > 0x10FFFF) too_large = true;
    }
    ++j;
  }
  if (j == digits_start) return 0;
  if (j < text.size() && text[j] == ';') ++j;

  char32_t cp = value;
  if (too_large || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
    cp = REPLACEMENT;
  } else if (value >= 0x80 && value <= 0x9F && C1_REPLACEMENTS[value - 0x80] != 0) {
    cp = C1_REPLACEMENTS[value - 0x80];
  }
  append_utf8(out, cp);
  return j - i;
}

// A named reference starting at text[i]: the longest name of the table that the text begins
// with. Returns the characters consumed (0 when no name matches).
std::size_t decode_named(std::string_view text, std::size_t i, std::string& out) {
  std::size_t j = i;
  while (j < text.size() && j - i < detail::MAX_ENTITY_NAME_LENGTH && is_ascii_alnum(text[j])) ++j;
  if (j < text.size() && text[j] == ';' && j - i < detail::MAX_ENTITY_NAME_LENGTH) ++j;
  for (std::size_t len = j - i; len >= 2; --len) {
    if (const auto* e = find_entity(text.substr(i, len))) {
      out.append(e->value);
      return len;
    }
  }
  return 0;
}

std::string decode(std::string_view text, bool in_attribute) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    std::size_t used = 0;
    if (amp + 1 < text.size()) {
      if (text[amp + 1] == '#') {
        used = decode_numeric(text, amp + 1, out);
      } else if (!in_attribute) {
        used = decode_named(text, amp + 1, out);
      } else {
        // In an attribute value a legacy name without ";" followed by "=" or a letter or digit
        // stays as written, so that query strings such as "?a=1&copy=2" survive.
        std::string value;
        used = decode_named(text, amp + 1, value);
        const std::size_t after = amp + 1 + used;
        if (used > 0 && text[after - 1] != ';' && after < text.size() &&
            (text[after] == '=' || is_ascii_alnum(text[after]))) {
          used = 0;
        } else {
          out += value;
        }
      }
    }
    if (used == 0) {
      out.push_back('&');
      i = amp + 1;
    } else {
      i = amp + 1 + used;
    }
  }
  return out;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  return decode(text, false);
}

std::string decode_html_attribute(std::string_view text) {
  return decode(text, true);
}

}  // namespace norta::text
