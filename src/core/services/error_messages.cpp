/*
 * Turns a failed source's raw error text into a reason and an action by testing ordered marker
 * rules, where the first rule that matches wins and the last one catches everything. Japanese
 * markers and status digits are looked for in the raw text, and English markers in a copy with A-Z
 * lower-cased. Source names are shortened through the catalogue's entries first and then through a
 * small local table.
 */
#include "services/error_messages.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "services/catalogue.h"

namespace norta::services {

namespace {

// Bodies that are not sources of the catalogue (each source's short name is in its entry) but
// whose names can still reach a progress text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> OTHER_SHORT_NAMES = {{
    {"国土交通省", "国交省"},
    {"農林水産省", "農水省"},
}};

// Every case-blind marker is plain ASCII, and no non-ASCII character lower-cases into a run
// of ASCII letters that could complete one of them, so folding only A-Z finds exactly what a
// full Unicode lower-casing would.
std::string fold_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool has(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}

bool has_any(std::string_view text, std::initializer_list<std::string_view> markers) {
  for (std::string_view m : markers) {
    if (has(text, m)) return true;
  }
  return false;
}

HumanizedError make(std::string_view reason, std::string_view action, std::string_view raw) {
  return HumanizedError{std::string(reason), std::string(action), std::string(raw)};
}

}  // namespace

std::optional<HumanizedError> humanize_error(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  const std::string folded = fold_ascii(raw);

  // This rule comes first, so a text that reports both reads failing (RSS and HTML, in any case)
  // gets this reason even when it also mentions a timeout.
  if (has_any(raw, {"両候補とも失敗", "第一候補失敗"}) ||
      (has(folded, "rss失敗") && has(folded, "html失敗"))) {
    return make("接続先サイト側で通信が切断されたか、応答がありませんでした。",
                "時間をおいて再試行してください。不要な場合は「取得設定」で一時的にOFFにできます。",
                raw);
  }
  if (has_any(folded, {"timeout", "timed out"}) || has(raw, "タイムアウト")) {
    return make("接続に時間がかかり、取得を中断しました。",
                "時間をおいて再度お試しください。ネットワークが安定している環境で試すと改善する場合"
                "があります。",
                raw);
  }
  // Markers are plain substrings, so "ConnectionReset" is found as "connectionreset" after
  // folding, and "10054" anywhere in the raw text matches.
  if (has_any(folded, {"connectionreset", "connection aborted"}) ||
      has_any(raw, {"10054", "切断"})) {
    return make("接続先サイト側で通信が切断されました。",
                "サイト側の混雑・アクセス制限・社内ネットワーク制限の可能性があります。時間をおいて"
                "再試行してください。",
                raw);
  }
  // Rules run in order, so "HTTP 503 timed out" is reported as a timeout and never reaches the
  // server-error rule below.
  if (has(raw, "403") || has(folded, "forbidden")) {
    return make("接続先サイトが自動取得を制限している可能性があります。",
                "公式サイトを直接ご確認ください。", raw);
  }
  if (has(raw, "404") || has(folded, "not found")) {
    return make("取得先ページが移動または削除された可能性があります。",
                "公式サイトのURL変更を確認してください。", raw);
  }
  if (has_any(raw, {"500", "502", "503", "504"})) {
    return make("接続先サーバーで一時的なエラーが発生しています。",
                "時間をおいて再度お試しください。", raw);
  }
  // These are the markers for a page that yielded no items or a feed entry with no address; they
  // are checked only after every network rule has failed to match.
  if (has_any(raw, {"構造変更", "items=0", "ニュース項目を抽出できず", "feed_url 未設定"})) {
    return make("取得先ページの構造が変わった可能性があります。", "更新版をお待ちください。", raw);
  }
  if (has_any(folded, {"getaddrinfo", "name or service", "nameresolution"})) {
    return make("接続先サイトのドメイン名を解決できませんでした。",
                "ネットワーク接続をご確認ください。", raw);
  }
  if (has_any(folded, {"ssl", "certificate"})) {
    return make("接続先サイトの安全な通信を確立できませんでした。",
                "時間をおいて再度お試しください。", raw);
  }
  return make("取得中にエラーが発生しました。",
              "時間をおいて再度お試しください。繰り返し失敗する場合は「取得設定」でそのソースを一時"
              "的にOFFにできます。",
              raw);
}

// Catalogue sources are searched before the local table; a name found in neither is returned
// unchanged.
std::string short_source_name(std::string_view name) {
  for (const SourceEntry& entry : SOURCES) {
    if (entry.name == name) return entry.short_name;
  }
  for (const auto& [full, short_name] : OTHER_SHORT_NAMES) {
    if (full == name) return std::string(short_name);
  }
  return std::string(name);
}

}  // namespace norta::services
