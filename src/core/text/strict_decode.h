#pragma once
#include <optional>
#include <string>
#include <string_view>

// Decoders that refuse instead of repairing: a file that is not valid in an encoding must be
// detectable, so the caller can try the next encoding or give up. Results are UTF-8.
namespace norta::text {

// The bytes themselves when they are well-formed UTF-8, else none.
std::optional<std::string> decode_utf8_strict(std::string_view bytes);

// Code page 932 (the Windows form of Shift_JIS) as UTF-8; none when any byte sequence is
// ill-formed or unmapped.
std::optional<std::string> decode_cp932_strict(std::string_view bytes);

}  // namespace norta::text
