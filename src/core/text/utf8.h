#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// UTF-8 helpers. Every length, cut and padding in the program counts code points, never bytes
// and never UTF-16 units: a title holding "𠮷" counts it once.
namespace norta::text {

// Decodes UTF-8; each ill-formed sequence becomes U+FFFD.
std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);

// The code point at byte `i`, advancing `i` past it; an ill-formed sequence gives U+FFFD.
char32_t next_code_point(std::string_view utf8, std::size_t& i);

std::size_t cp_length(std::string_view utf8);
// The code points [start, start + count) of the text; count may run past the end.
std::string cp_substr(std::string_view utf8, std::size_t start,
                      std::size_t count = std::string_view::npos);

// White space as Unicode defines it (the ideographic space U+3000 included).
bool is_space(char32_t cp);
std::string trim(std::string_view utf8);
std::string_view trim_view(std::string_view utf8);

// NFKC normalisation followed by full Unicode lower-casing.
std::string nfkc_lower(std::string_view utf8);

// Paths as UTF-8 text and back, the same on every platform.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path utf8_to_path(std::string_view utf8);

bool starts_with_ci_ascii(std::string_view text, std::string_view prefix);

}  // namespace norta::text
