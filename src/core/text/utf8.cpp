/*
 * Builds every UTF-8 helper on one decoder, decode_one, which the length, substring, trimming and
 * conversion functions all step through, so they all treat ill-formed bytes the same way. Encoding
 * turns surrogates and values past U+10FFFF into U+FFFD. Normalisation and lower-casing go through
 * ICU, and paths convert through char8_t strings.
 */
#include "text/utf8.h"
#include "text/ascii.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace norta::text {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one code point at `i`, advancing `i`; ill-formed input yields U+FFFD and skips the
// maximal invalid prefix the way the WHATWG decoder does.
char32_t decode_one(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need = 0;
  char32_t cp = 0;
  // Allowed range for the first continuation byte. It is narrowed after E0, ED, F0 and F4 to
  // reject overlong forms, surrogates and values past U+10FFFF, then reset to 80..BF for the
  // remaining bytes.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // E0 80 80 would be an overlong spelling of U+0000; requiring A0 or more rules it out.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes each cost one byte and one U+FFFD.
    ++i;
    return REPLACEMENT;
  }
  ++i;
  for (int k = 0; k < need; ++k) {
    // A broken sequence returns without consuming the bad byte, so that byte starts the next code
    // point: E3 81 41 gives U+FFFD, then 'A'.
    if (i >= s.size()) return REPLACEMENT;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) return REPLACEMENT;
    lo = 0x80;
    hi = 0xBF;
    // E3 81 82 builds 0x3 → 0xC1 → 0x3042.
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  // A text never has more code points than bytes, so this reserve is enough.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) out.push_back(decode_one(utf8, i));
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

char32_t next_code_point(std::string_view utf8, std::size_t& i) {
  return decode_one(utf8, i);
}

std::size_t cp_length(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    decode_one(utf8, i);
    ++n;
  }
  return n;
}

std::string cp_substr(std::string_view utf8, std::size_t start, std::size_t count) {
  std::size_t i = 0, index = 0;
  // If the text has fewer than `start` code points, begin lands at the end and the result is
  // empty.
  while (i < utf8.size() && index < start) {
    decode_one(utf8, i);
    ++index;
  }
  const std::size_t begin = i;
  std::size_t taken = 0;
  while (i < utf8.size() && taken < count) {
    decode_one(utf8, i);
    ++taken;
  }
  // The original bytes are returned, so ill-formed sequences survive the cut unchanged.
  return std::string(utf8.substr(begin, i - begin));
}

bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are the fixed-width spaces; U+200B and the other zero-width characters
      // are not included.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string trim(std::string_view utf8) {
  return std::string(trim_view(utf8));
}

std::string_view trim_view(std::string_view utf8) {
  // Only the ends are decoded: trimming runs on every text an adapter reads.
  std::size_t b = 0;
  while (b < utf8.size()) {
    std::size_t next = b;
    if (!is_space(decode_one(utf8, next))) break;
    b = next;
  }
  std::size_t e = utf8.size();
  while (e > b) {
    // The last code point starts at most three continuation bytes back; an ill-formed tail
    // is no white space.
    std::size_t start = e - 1;
    while (start > b && e - start < 4 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t next = start;
    const char32_t cp = decode_one(utf8, next);
    // If decoding from `start` does not end exactly at `e`, the tail is ill-formed, and trimming
    // stops there.
    if (next != e || !is_space(cp)) break;
    e = start;
  }
  return utf8.substr(b, e - b);
}

std::string nfkc_lower(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString src = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  icu::UnicodeString normalized;
  if (U_SUCCESS(status)) {
    normalized = nfkc->normalize(src, status);
  }
  // If ICU cannot supply or apply NFKC, the text is only lower-cased.
  if (U_FAILURE(status)) normalized = src;
  // The root locale applies language-neutral rules, so "I" becomes "i" rather than following
  // Turkish dotless rules.
  normalized.toLower(icu::Locale::getRoot());
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string u = path.u8string();
  // u8string yields char8_t units, which are copied byte for byte into a plain string.
  return std::string(u.begin(), u.end());
}

std::filesystem::path utf8_to_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool starts_with_ci_ascii(std::string_view text, std::string_view prefix) {
  // An empty prefix matches any text. Only the bytes of the prefix are compared.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace norta::text
