#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

// What the window says about the work of a team's members.
namespace norta::services {

// 「他の利用者が確認中です（yamada、14:02 開始）」: who holds the team's update run, and since
// when, in local time.
std::string lease_refusal_text(const db::RunLease& lease);

// "12/16 14:05" of a stored local time "2026-12-16T14:05:00"; a text of another shape as it is.
std::string member_time_text(std::string_view at);

// The status with the member who set it and when: 「確認済み — yamada（12/16 14:05）」. Without a
// member (the local store, or a status no one has set) the status alone.
std::string status_with_member(std::string_view status, const std::optional<std::string>& by,
                               const std::optional<std::string>& at);

}  // namespace norta::services
