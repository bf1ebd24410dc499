/*
 * Formats the team status texts from stored local times of the form YYYY-MM-DDTHH:MM, cutting the
 * fields out by fixed position.
 */
#include "services/team_text.h"

namespace norta::services {

std::string member_time_text(std::string_view at) {
  // Only the length and the separators at index 4 and 10 are checked; the digits themselves are
  // not validated.
  if (at.size() < 16 || at[4] != '-' || at[10] != 'T') return std::string(at);
  return std::string(at.substr(5, 2)) + "/" + std::string(at.substr(8, 2)) + " " +
         std::string(at.substr(11, 5));
}

std::string lease_refusal_text(const db::RunLease& lease) {
  const std::string& at = lease.started_at;
  // A started_at that is too short or lacks "T" is shown whole instead of as a clock time.
  const std::string clock = at.size() >= 16 && at[10] == 'T' ? at.substr(11, 5) : at;
  return "他の利用者が確認中です（" + lease.holder + "、" + clock + " 開始）";
}

std::string status_with_member(std::string_view status, const std::optional<std::string>& by,
                               const std::optional<std::string>& at) {
  std::string line(status);
  // An absent or empty member means no one is named, and the time is then dropped too.
  if (!by || by->empty()) return line;
  line += " — " + *by;
  if (at && !at->empty()) line += "（" + member_time_text(*at) + "）";
  return line;
}

}  // namespace norta::services
