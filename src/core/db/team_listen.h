#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "db/team_pq.h"
#include "db/team_store.h"

// Other members' changes as they happen: the team store's triggers send a notice on channel
// norta_changes for every change another program may need to show (see the schema), and a
// listener receives them on a connection of its own.
namespace norta::db {

inline constexpr const char* TEAM_CHANGES_CHANNEL = "norta_changes";

// One notice: an article changed or was deleted (its id), articles were added (or very many
// deleted: read the list again), the keywords changed, the run lease was taken or given up.
struct TeamChange {
  enum class Kind { article, articles, keywords, lease } kind = Kind::articles;
  std::int64_t id = 0;
  friend bool operator==(const TeamChange&, const TeamChange&) = default;
};

// The notice's payload as a change; none for a payload this program does not know.
std::optional<TeamChange> read_team_change(std::string_view payload);

class TeamListener final {
 public:
  // Checks the address under the team store's rules (TeamAddressError) and connects at once;
  // a server out of reach is tried again by wait().
  explicit TeamListener(std::string_view address);
  TeamListener(const TeamListener&) = delete;
  TeamListener& operator=(const TeamListener&) = delete;

  // Waits up to `timeout` for notices and returns those received (possibly none), early when
  // some arrive or `stop` is raised (seen within a twentieth of a second). A connection lost is
  // opened again, at most once a second; since notices sent meanwhile are lost, the first wait
  // after it reports every kind at once (articles, keywords, lease), to be read again.
  std::vector<TeamChange> wait(std::chrono::milliseconds timeout, const std::atomic<bool>& stop);

  // Whether the listener is connected now.
  bool connected() const { return conn_ != nullptr && conn_->usable(); }

 private:
  bool connect();

  TeamAddress address_;
  std::unique_ptr<pg::Connection> conn_;
  bool lost_ = false;  // connected once, then lost: what was sent meanwhile is unknown
  std::chrono::steady_clock::time_point next_attempt_{};
};

}  // namespace norta::db
