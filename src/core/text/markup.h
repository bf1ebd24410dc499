#pragma once
#include <string>
#include <string_view>

// The few markup rewrites the summary rules and the e-Gov description reader share. They work
// on text, not on a parsed tree: descriptions are fragments with escaped or stray markup.
namespace norta::text {

// Every line-break tag matching <br\s*/?> in any letter case (\s being Unicode white space)
// becomes `replacement`.
std::string replace_br_tags(std::string_view utf8, std::string_view replacement);

// Every other tag, matching <[^>]+>, becomes `replacement`.
std::string replace_tags(std::string_view utf8, std::string_view replacement);

// Every run of Unicode white space (U+3000 included) becomes one space.
std::string collapse_whitespace(std::string_view utf8);

}  // namespace norta::text
