#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "db/database.h"
#include "style.h"

// The main window's texts and colours, shared with its parts, the list model and the CSV export
// without pulling in the window itself.
namespace norta::gui::main_window {

inline constexpr const char* VERSION = NORTA_VERSION_TEXT;
inline constexpr const char* EDITION = "Free Edition（無料版）";
inline constexpr const char* WINDOW_TITLE = "Quorvix ノルタ";
inline constexpr const char* EMPTY_STATE_TEXT =
    "まだ取得済みの情報はありません。上部の『更新確認』を押すと、e-"
    "Gov・省庁サイト等の公開情報から、"
    "登録キーワードに関連する候補を取得します。";
// Over a list that filters or a search left empty, while articles are stored.
inline constexpr const char* NO_MATCH_TEXT = "条件に一致する情報はありません";
inline constexpr const char* CLEAR_FILTERS_TEXT = "絞り込みを解除";
inline constexpr std::array<const char*, 5> STATUS_OPTIONS = {
    db::FILTER_ALL, db::STATUS_UNREAD, db::STATUS_CHECKED, db::STATUS_ON_HOLD,
    db::STATUS_NO_ACTION};
inline constexpr std::array<const char*, 4> IMPORTANCE_OPTIONS = {"すべて", "高", "中", "低"};
inline constexpr std::array<const char*, 5> SOURCE_TYPE_OPTIONS = {"すべて", "パブコメ", "省庁RSS",
                                                                   "省庁HTML", "その他"};
inline constexpr std::array<std::pair<int, const char*>, 3> IMPORTANCE_MARK = {
    {{1, "▼低"}, {2, "■中"}, {3, "▲高"}}};
inline constexpr const char* STORE_DAMAGED_TITLE = "データベースの点検";
inline constexpr const char* STORE_DAMAGED_TEXT =
    "データベースファイルが壊れていたため、新しいデータベースで起動しました。\n\n"
    "壊れたファイルは削除せず、次の名前で残してあります：\n%1\n\n"
    "取得済みの情報・キーワード設定・取得設定は初期状態に戻っています。"
    "必要に応じてキーワードを設定し直し、『更新確認』を行ってください。";
inline constexpr const char* SCOPE_NOTE =
    "※ e-Govパブリックコメントについては、公開RSSに掲載される直近案件を確認対象としています。"
    "過去案件や全案件を網羅的に検索するものではありません。";
inline constexpr const char* DISCLAIMER =
    "【免責事項】本ソフトは、公的機関・省庁・公開ニュース等の情報確認を補助する無料ツールです。"
    "表示される情報は、取得時点の公開情報および登録キーワードに基づく候補であり、"
    "法令改正情報の網羅性、正確性、最新性を保証するものではありません。"
    "重要な判断を行う場合は、必ず公式情報・原典・専門家の確認を行ってください。";

inline constexpr std::array<ColorEntry, 23> COLORS = {{
    {"bg", "#F4F6FA"},
    {"header", "#1E2D4A"},
    {"header_fg", "#FFFFFF"},
    {"subheader", "#2D3F5F"},
    {"accent", "#2563EB"},
    {"accent_fg", "#FFFFFF"},
    {"panel", "#FFFFFF"},
    {"row_even", "#FFFFFF"},
    {"row_odd", "#F0F4FF"},
    {"row_sel", "#DBEAFE"},
    {"border", "#CBD5E1"},
    {"text", "#1E293B"},
    {"muted", "#64748B"},
    {"disclaimer", "#F1F5F9"},
    {"disc_text", "#475569"},
    {"promo", "#EEF2FF"},
    {"promo_text", "#1E40AF"},
    {"imp_high", "#DC2626"},
    {"imp_mid", "#F59E0B"},
    {"imp_low", "#9CA3AF"},
    // The 締切 cell: 7 days or fewer, 3 days or fewer, closed.
    {"deadline_soon", "#D97706"},
    {"deadline_urgent", "#DC2626"},
    {"deadline_closed", "#9CA3AF"},
}};

// Fixed colours outside the table.
inline constexpr const char* FILTER_BAR_COLOR = "#3B4E73";
inline constexpr const char* LIGHT_BLUE = "#93C5FD";  // version, last check, progress, counts
inline constexpr const char* AMBER = "#FCD34D";       // edition and run status texts
inline constexpr const char* SCOPE_NOTE_COLOR = "#64748B";

// The mark of an importance value, or nullptr for a value outside 1 to 3.
inline constexpr const char* importance_mark(std::int64_t importance) {
  for (const auto& [value, mark] : IMPORTANCE_MARK) {
    if (value == importance) return mark;
  }
  return nullptr;
}

inline QString color(std::string_view key) {
  return color_text(COLORS, key);
}

}  // namespace norta::gui::main_window
