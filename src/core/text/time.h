#pragma once
#include <chrono>
#include <string>

namespace norta::text {

// Local wall-clock time as ISO 8601 with a "T", six fraction digits, and no fraction at all
// when it is exactly zero: 2026-05-15T09:30:00.250000, 2026-05-15T09:30:00.
std::string local_iso_timestamp(std::chrono::system_clock::time_point tp);

// Local time through a strftime pattern, e.g. "%Y-%m-%d %H:%M".
std::string local_time_text(std::chrono::system_clock::time_point tp, const char* pattern);

}  // namespace norta::text
