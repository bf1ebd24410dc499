#pragma once
#include <map>
#include <string>
#include <string_view>

#include "net/proxy.h"

// The user's settings as the store keeps them in app_state, and how a stored value reads. The
// run, the settings dialog and the window all go through these.
namespace norta::services {

// The time of the last run in which some source answered, and of a later run in which none did
// (empty once a run answers again).
inline constexpr const char* LAST_CHECKED_KEY = "last_checked";
inline constexpr const char* LAST_FAILED_CHECK_KEY = "last_failed_check";
inline constexpr const char* FETCH_LIMIT_MODE_KEY = "fetch_limit_mode";
// The item limit of each fetch limit mode, and the mode while none is stored.
extern const std::map<std::string, int> FETCH_LIMIT_MAP;
inline constexpr const char* DEFAULT_FETCH_LIMIT_MODE = "standard";
inline constexpr const char* SOURCE_ENABLED_PREFIX = "source_enabled.";
// The proxy: "system", "none" or "manual", and the manual address. No credentials are stored.
inline constexpr const char* PROXY_MODE_KEY = "proxy_mode";
inline constexpr const char* PROXY_URL_KEY = "proxy_url";

// The main window as the user left it, written when it closes and read at the next start. The
// search text is not kept: a start shows every article the filters admit.
inline constexpr const char* WINDOW_GEOMETRY_KEY = "window.geometry";  // Qt's geometry, base64
inline constexpr const char* WINDOW_SPLIT_KEY = "window.split";        // "list,pane" in pixels
inline constexpr const char* LIST_COLUMN_WIDTHS_KEY = "list.column_widths";  // "55,90,..."
// "<column id>:asc" or "<column id>:desc"; absent or unknown: the store's order.
inline constexpr const char* LIST_SORT_KEY = "list.sort";
inline constexpr const char* FILTER_STATUS_KEY = "filter.status";
inline constexpr const char* FILTER_IMPORTANCE_KEY = "filter.importance";
inline constexpr const char* FILTER_SOURCE_TYPE_KEY = "filter.source_type";
inline constexpr const char* FILTER_SOURCE_KEY = "filter.source";
inline constexpr const char* FILTER_HIDE_LOW_KEY = "filter.hide_low";    // "true" or "false"
inline constexpr const char* FILTER_OPEN_ONLY_KEY = "filter.open_only";  // 「募集中のみ」
// 「対象外も表示」, "true" or "false".
inline constexpr const char* FILTER_SHOW_OUT_OF_SCOPE_KEY = "filter.show_out_of_scope";

// "source_enabled." followed by the id.
std::string source_enabled_key(std::string_view id);

// Whether a source is on while the user has not switched it: off for the sources the catalogue
// marks so, on for every other id (an id the catalogue lacks included).
bool source_on_by_default(std::string_view id);

// A source's switch given the stored value of its key: exactly "true" is on, exactly "false" is
// off, anything else (absent reads as empty; "True" too) is the default.
bool source_switched_on(std::string_view id, std::string_view stored);

// The proxy setting the stored values stand for. An unknown mode, and a manual address that is
// not a usable one, read as the system setting.
net::ProxySetting proxy_setting(std::string_view stored_mode, std::string_view stored_url);

// The fetch limit mode a stored value stands for: the value itself when it is a mode of
// FETCH_LIMIT_MAP, else the default mode.
std::string effective_limit_mode(std::string_view stored);

}  // namespace norta::services
