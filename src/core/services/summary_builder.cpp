/*
 * Builds item summaries. clean_text strips entities, tags and extra whitespace, and truncate cuts
 * a text to a code-point limit and adds an ellipsis. for_html_source prefers a cleaned description
 * and otherwise makes a sentence from the title plus the advice text. for_pubcomment instead joins
 * labelled parts with ideographic spaces.
 */
#include "services/summary_builder.h"

#include <vector>

#include "text/html_entities.h"
#include "text/markup.h"
#include "text/utf8.h"

namespace norta::services {

namespace {

// Characters that would dangle before the ellipsis of a cut text.
bool is_trailing_mark(char32_t c) {
  return c == U' ' || c == U'\u3000' || c == U'、' || c == U'。' || c == U'．' || c == U'・';
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string clean_text(std::string_view text) {
  if (text.empty()) return {};
  // Entities are decoded before tags are replaced, so an escaped tag such as "&lt;b&gt;" also
  // becomes a blank.
  std::string s = text::decode_html_entities(text);
  s = text::replace_br_tags(s, " ");
  s = text::replace_tags(s, " ");
  s = text::collapse_whitespace(s);
  return text::trim(s);
}

std::string truncate(std::string_view text, std::size_t max_len) {
  const std::string trimmed = text::trim(text);
  std::u32string cps = text::to_u32(trimmed);
  // Length counts code points, so 160 kanji fit MAX_LEN_FROM_DESC though they take 480 bytes; a
  // text within the limit comes back trimmed, without an ellipsis.
  if (cps.size() <= max_len) return trimmed;
  cps.resize(max_len);
  while (!cps.empty() && is_trailing_mark(cps.back())) cps.pop_back();
  cps.push_back(U'…');
  return text::to_utf8(cps);
}

std::string from_description(std::string_view raw_desc) {
  const std::string cleaned = clean_text(raw_desc);
  // A cleaned description shorter than 12 code points counts as none, so for_html_source falls
  // back to the title.
  if (text::cp_length(cleaned) < 12) return {};
  return truncate(cleaned, MAX_LEN_FROM_DESC);
}

std::string from_title(std::string_view title, std::string_view advice) {
  const std::string t = text::trim(title);
  std::string lead;
  // A title ending in について, に関して or に関する already reads as a topic and takes の公表情報です。 directly; any
  // other title is quoted in 「」.
  if (ends_with(t, "について") || ends_with(t, "に関して") || ends_with(t, "に関する")) {
    lead = t + "の公表情報です。";
  } else {
    lead = "「" + t + "」に関する公表情報です。";
  }
  lead.append(advice);
  return truncate(lead, MAX_LEN_FROM_TITLE);
}

std::string for_html_source(std::string_view title, std::string_view source_name,
                            std::string_view raw_desc, std::string_view advice) {
  std::string summary = from_description(raw_desc);
  if (!summary.empty()) return summary;
  // With no advice, a generic sentence naming the source serves as the advice.
  if (advice.empty()) {
    const std::string fallback =
        std::string(source_name) +
        "の公表情報です。改正内容・施行時期・事業者への影響を原典で確認してください。";
    return from_title(title, fallback);
  }
  return from_title(title, advice);
}

std::string for_pubcomment(std::string_view source, std::string_view deadline,
                           std::string_view category, std::string_view title) {
  // A part whose value is empty is left out, so no label stands alone; deadline and category are
  // trimmed first.
  std::vector<std::string> parts;
  if (!source.empty()) parts.push_back("所管：" + std::string(source));
  const std::string d = text::trim(deadline);
  if (!d.empty()) parts.push_back("締切：" + d);
  const std::string c = text::trim(category);
  if (!c.empty()) parts.push_back("分野：" + c);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "\u3000";
    out += parts[i];
  }
  return out;
}

}  // namespace norta::services
