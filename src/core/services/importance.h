#pragma once
#include <array>
#include <string_view>

// The importance of a kept item: 3 high, 2 medium, 1 low, by fixed word lists over its title
// and summary. The tests are exact, case-sensitive substring tests on the text as fetched.
namespace norta::services {

inline constexpr int IMPORTANCE_HIGH = 3;
inline constexpr int IMPORTANCE_MEDIUM = 2;
inline constexpr int IMPORTANCE_LOW = 1;

namespace detail {
extern const std::array<std::string_view, 54> _HIGH_WORDS;
extern const std::array<std::string_view, 9> _LOW_WORDS;
}  // namespace detail

// Public-comment calls ("パブコメ") are never rated low. Keeps no state; safe on any thread.
int judge(std::string_view title, std::string_view summary, std::string_view source_type = {});

}  // namespace norta::services
