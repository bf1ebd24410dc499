#pragma once
#include <string>
#include <string_view>

namespace norta::text {

// Decodes the character references of HTML text content as the HTML standard does: every named
// reference (the longest known name wins, so legacy names such as "&copy" work without ";"),
// decimal and hexadecimal references with or without ";", windows-1252 for 0x80 to 0x9F, and
// U+FFFD for zero, surrogates and values past U+10FFFF. Anything that is no reference stays.
std::string decode_html_entities(std::string_view text);

// The same for an attribute value, where a named reference without ";" that is followed by "="
// or a letter or digit is left as written.
std::string decode_html_attribute(std::string_view text);

}  // namespace norta::text
