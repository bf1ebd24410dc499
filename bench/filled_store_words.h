#pragma once
#include <array>

// What the benchmarks' filled stores are made of: ten statutes, so each word is in a tenth of
// the rows, the twelve publishers, and the source types (one in four left empty).
namespace norta::bench {

inline constexpr std::array<const char*, 10> STATUTES = {
    "下請法",         "景品表示法", "個人情報保護法", "電子帳簿保存法", "会社法",
    "フリーランス法", "労働基準法", "インボイス制度", "独占禁止法",     "特定商取引法"};
inline constexpr std::array<const char*, 12> PUBLISHERS = {
    "消費者庁", "公正取引委員会", "個人情報保護委員会", "経済産業省",
    "法務省",   "国税庁",         "資源エネルギー庁",   "中小企業庁",
    "金融庁",   "デジタル庁",     "厚生労働省",         "総務省"};
inline constexpr std::array<const char*, 4> SOURCE_TYPES = {"パブコメ", "省庁RSS", "省庁HTML", ""};

}  // namespace norta::bench
