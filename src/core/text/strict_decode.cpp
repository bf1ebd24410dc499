#include "text/strict_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <memory>

#include "text/utf8.h"

namespace norta::text {

std::optional<std::string> decode_utf8_strict(std::string_view bytes) {
  // to_u32 marks every ill-formed sequence with U+FFFD, so a U+FFFD that the input did not
  // spell out itself betrays an error.
  const std::u32string decoded = to_u32(bytes);
  std::size_t spelled_out = 0;
  for (std::size_t pos = bytes.find("\xEF\xBF\xBD"); pos != std::string_view::npos;
       pos = bytes.find("\xEF\xBF\xBD", pos + 3)) {
    ++spelled_out;
  }
  std::size_t replacements = 0;
  for (char32_t cp : decoded) {
    if (cp == 0xFFFD) ++replacements;
  }
  if (replacements != spelled_out) return std::nullopt;
  return std::string(bytes);
}

std::optional<std::string> decode_cp932_strict(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU's "windows-932" is Microsoft's table, with the NEC and IBM extensions.
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open("windows-932", &status),
                                                          &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), conv.get(), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  decoded.toUTF8String(out);
  return out;
}

}  // namespace norta::text
