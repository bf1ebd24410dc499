#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace norta::sources {

// RFC 3986 reference resolution of `reference` against the absolute address `base`. Characters
// the RFC does not allow in an address (kanji, spaces, stray "%") are kept as written. No value
// when the base is not absolute or the reference cannot be read as an address at all.
std::optional<std::string> resolve_reference(std::string_view reference, std::string_view base);

}  // namespace norta::sources
