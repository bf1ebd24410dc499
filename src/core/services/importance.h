#pragma once
#include <array>
#include <string>
#include <string_view>

// The importance of a kept item: 3 high, 2 medium, 1 low, by fixed word lists over its title
// and summary. The tests are exact, case-sensitive substring tests on the text as fetched.
namespace norta::services {

inline constexpr int IMPORTANCE_HIGH = 3;
inline constexpr int IMPORTANCE_MEDIUM = 2;
inline constexpr int IMPORTANCE_LOW = 1;

namespace detail {
extern const std::array<std::string_view, 54> HIGH_WORDS;
extern const std::array<std::string_view, 9> LOW_WORDS;
}  // namespace detail

// Why an item got its importance, as stored beside it and shown under the importance: the
// word that decided, with where it stood ("「施行」（タイトル）", "「お知らせ」（概要）"; a word in
// both places names the title), or one of the two texts below.
inline constexpr const char* REASON_NO_WORD = "該当語なし（標準）";
inline constexpr const char* REASON_PUBCOMMENT_NOT_LOW = "パブリックコメント（低にしない）";
inline constexpr const char* REASON_PLACE_TITLE = "タイトル";
inline constexpr const char* REASON_PLACE_SUMMARY = "概要";

struct Rating {
  int importance = IMPORTANCE_MEDIUM;
  std::string reason;
  bool operator==(const Rating&) const = default;
};

// The rating with its reason. A public-comment call ("パブコメ") is never rated low: when only
// a low word occurs in one, the reason says so. Keeps no state; safe on any thread.
Rating rate(std::string_view title, std::string_view summary, std::string_view source_type = {});

// The importance alone.
int judge(std::string_view title, std::string_view summary, std::string_view source_type = {});

}  // namespace norta::services
