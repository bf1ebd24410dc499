#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The shared rules by which adapters make an item's short summary. Lengths count code points.
namespace norta::services {

inline constexpr std::size_t MAX_LEN_FROM_DESC = 160;
inline constexpr std::size_t MAX_LEN_FROM_TITLE = 140;

std::string clean_text(std::string_view text);
std::string truncate(std::string_view text, std::size_t max_len);
std::string from_description(std::string_view raw_desc);
std::string from_title(std::string_view title, std::string_view advice);
std::string for_html_source(std::string_view title, std::string_view source_name,
                            std::string_view raw_desc = {}, std::string_view advice = {});
std::string for_pubcomment(std::string_view source, std::string_view deadline,
                           std::string_view category, std::string_view title);

}  // namespace norta::services
