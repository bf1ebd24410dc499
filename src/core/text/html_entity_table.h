#pragma once
#include <cstddef>
#include <string_view>

// The HTML named character references, sorted by name (byte order) for binary search. Names
// include their closing ";"; the legacy forms that a parser accepts without it appear a second
// time without it.
namespace norta::text::detail {

struct HtmlEntity {
  std::string_view name;   // without the leading "&"
  std::string_view value;  // UTF-8, one or two code points
};

inline constexpr std::size_t MAX_ENTITY_NAME_LENGTH = 32;

extern const HtmlEntity HTML_ENTITIES[];
extern const std::size_t HTML_ENTITY_COUNT;

}  // namespace norta::text::detail
