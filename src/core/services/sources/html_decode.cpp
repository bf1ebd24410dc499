/*
 * Turns an HTTP body into UTF-8 text. The charset comes from the Content-Type; a declared charset
 * other than ISO-8859-1 that ICU can open wins, then uchardet's guess, then UTF-8. Non-UTF-8
 * bodies go through an ICU converter that writes U+FFFD for bad bytes; UTF-8, ASCII, oversized
 * bodies and any conversion failure go through repair_utf8, which keeps valid UTF-8 as it is.
 */
#include <cstdint>
#include <memory>
#include <string>

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include "services/sources/html_source.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace norta::sources {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const std::string& name) {
  // An empty name would open the platform's default converter, not "no converter".
  if (name.empty()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  return c;
}

bool is_utf8_name(const std::string& name) {
  const std::string lower = text::ascii_lower(name);
  return lower == "utf-8" || lower == "utf8";
}

// ICU's own substitute callback writes U+001A; the page text must carry U+FFFD instead.
void substitute_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* status) {
  // Unassigned, illegal and irregular input get one U+FFFD each; the status is cleared so
  // conversion goes on past the bad bytes.
  if (reason > UCNV_IRREGULAR) return;  // reset, close and clone need nothing
  static const UChar replacement[] = {0xFFFD};
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, replacement, 1, 0, status);
}

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF), which needs no
// repair and can be used as it is.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // lo and hi narrow only the first continuation byte: after E0 it must be A0 or above (no
    // overlong forms), after ED at most 9F (no surrogates), after F0 at least 90, after F4 at most
    // 8F (nothing past U+10FFFF). C0, C1 and F5 and above are never lead bytes; for example ED A0
    // 80 is rejected.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the body is invalid.
    if (i + need >= s.size()) return false;
    for (std::size_t k = 1; k <= need; ++k) {
      const unsigned char c = byte(i + k);
      if (c < lo || c > hi) return false;
      lo = 0x80;
      hi = 0xBF;
    }
    i += need + 1;
  }
  return true;
}

std::string repair_utf8(std::string_view body) {
  if (is_valid_utf8(body)) return std::string(body);
  return text::to_utf8(text::to_u32(body));
}

std::string detect_charset(std::string_view body) {
  uchardet_t detector = uchardet_new();
  if (!detector) return {};
  std::string name;
  // uchardet_handle_data returns 0 on success; any failure or no answer gives an empty name.
  if (uchardet_handle_data(detector, body.data(), body.size()) == 0) {
    uchardet_data_end(detector);
    const char* found = uchardet_get_charset(detector);
    if (found) name = found;
  }
  uchardet_delete(detector);
  return name;
}

}  // namespace

std::string charset_of_content_type(std::string_view content_type) {
  // Takes the first parameter named charset, ignoring case, trims it and drops surrounding double
  // quotes: "text/html; Charset=\"UTF-8\"" gives UTF-8, and a type with no parameters gives an
  // empty string.
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::size_t end = content_type.find(';', pos + 1);
    std::string_view param = content_type.substr(
        pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1);
    pos = end;
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (text::ascii_lower(text::trim(param.substr(0, eq))) != "charset") continue;
    std::string value = text::trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = text::trim(value.substr(1, value.size() - 2));
    }
    return value;
  }
  return {};
}

std::string choose_encoding(std::string_view body, std::string_view declared_charset) {
  const std::string declared = text::trim(declared_charset);
  // ISO-8859-1 is what servers and clients say when nobody declared anything.
  if (!declared.empty() && text::ascii_lower(declared) != "iso-8859-1" &&
      open_converter(declared)) {
    return declared;
  }
  const std::string detected = detect_charset(body);
  if (!detected.empty() && open_converter(detected)) return detected;
  return "UTF-8";
}

std::string decode_with_charset(std::string_view body, std::string_view declared_charset) {
  const std::string encoding = choose_encoding(body, declared_charset);
  // ICU strings are indexed by 32-bit integers; a body beyond that is read as UTF-8.
  const bool too_big = body.size() > static_cast<std::size_t>(INT32_MAX / 2);
  // The check for ASCII is exact; other spellings open an ICU converter.
  Converter converter =
      is_utf8_name(encoding) || encoding == "ASCII" || too_big ? nullptr : open_converter(encoding);
  if (!converter) return repair_utf8(body);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.get(), substitute_fffd, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return repair_utf8(body);
  const icu::UnicodeString decoded(body.data(), static_cast<int32_t>(body.size()), converter.get(),
                                   status);
  if (U_FAILURE(status)) return repair_utf8(body);
  std::string out;
  decoded.toUTF8String(out);
  return out;
}

std::string decode_body(std::string_view body, std::string_view content_type) {
  return decode_with_charset(body, charset_of_content_type(content_type));
}

}  // namespace norta::sources
