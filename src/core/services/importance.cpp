#include "services/importance.h"

#include <string>

#include "log/logging.h"
#include "services/sources/base.h"
#include "text/utf8.h"

namespace norta::services {

namespace detail {

// Order matters only for the word the debug line names: several entries contain others
// ("命令" is part of "措置命令"), and the first one met is reported.
// clang-format off
const std::array<std::string_view, 54> HIGH_WORDS = {
    "公布", "施行", "改正法", "改正政令", "改正省令", "義務化", "罰則", "行政処分",
    "届出義務", "認可", "許可申請", "期限", "経過措置", "完全施行", "一部施行", "附則",
    "政令", "省令改正", "閣議決定", "勧告", "業務改善", "電力需給", "命令", "排除措置命令",
    "課徴金", "違反", "漏えい", "漏洩", "改正案", "ガイドライン改正", "再エネ特措法",
    "電気事業法", "FIT", "FIP", "出力制御", "容量市場", "非化石証書",
    "長期脱炭素電源オークション", "認定失効", "事業計画認定", "景品表示法", "特定商取引法",
    "消費者契約法", "措置命令", "課徴金納付命令", "インボイス制度", "電子帳簿保存法", "印紙税",
    "通達", "会社法", "民法", "商業登記", "法制審議会", "事業承継",
};
// clang-format on

// The full-width "Ｑ＆Ａ" stands beside "Q&A" because no normalisation is made.
// clang-format off
const std::array<std::string_view, 9> LOW_WORDS = {
    "お知らせ", "資料掲載", "説明会", "周知", "FAQ", "事務連絡", "参考資料", "Ｑ＆Ａ", "Q&A",
};
// clang-format on

}  // namespace detail

namespace {

// The decisive word and where it stood; the title wins when the word is in both.
std::string word_reason(std::string_view word, std::string_view title) {
  const char* place =
      title.find(word) != std::string_view::npos ? REASON_PLACE_TITLE : REASON_PLACE_SUMMARY;
  return "「" + std::string(word) + "」（" + place + "）";
}

}  // namespace

Rating rate(std::string_view title, std::string_view summary, std::string_view source_type) {
  std::string text;
  text.reserve(title.size() + 1 + summary.size());
  text.append(title).append("\n").append(summary);

  for (std::string_view word : detail::HIGH_WORDS) {
    if (text.find(word) != std::string::npos) {
      log::get_logger("importance")
          ->debug("重要度=高 (word={}) title={}", word, text::cp_substr(title, 0, 30));
      return {IMPORTANCE_HIGH, word_reason(word, title)};
    }
  }
  const bool pubcomment = source_type == sources::SOURCE_TYPE_PUBCOMMENT;
  for (std::string_view word : detail::LOW_WORDS) {
    if (text.find(word) != std::string::npos) {
      if (pubcomment) return {IMPORTANCE_MEDIUM, REASON_PUBCOMMENT_NOT_LOW};
      return {IMPORTANCE_LOW, word_reason(word, title)};
    }
  }
  return {IMPORTANCE_MEDIUM, REASON_NO_WORD};
}

int judge(std::string_view title, std::string_view summary, std::string_view source_type) {
  return rate(title, summary, source_type).importance;
}

}  // namespace norta::services
