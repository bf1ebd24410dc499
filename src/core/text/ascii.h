#pragma once
#include <string>
#include <string_view>

// ASCII letter case, for the names protocols compare without case: schemes, hosts, header and
// charset names, tag and month names. Every other byte, UTF-8 included, is left as it is, in
// whatever locale the program runs.
namespace norta::text {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace norta::text
