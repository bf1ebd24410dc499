#pragma once
#include <string>
#include <vector>

#include "db/database.h"

// Moving what one computer kept in its own file onto the team's server.
namespace norta::db {

class TeamStore;

// An article both stores hold whose status or memo differ; the team's row stays as it is.
struct MoveDifference {
  std::string title;
  std::string team_status;
  std::string team_memo;
  std::string local_status;
  std::string local_memo;
};

struct MoveReport {
  int copied = 0;  // articles the server did not hold, now stored there with new ids
  // Articles left where they were: the server holds their address already (as an article or as
  // a deleted one), or they have none to recognise them by.
  int skipped = 0;
  // Of `skipped`: the held ones whose status or memo differ, in the local store's id order.
  std::vector<MoveDifference> differing;
  int deleted_addresses = 0;  // deleted addresses the server now remembers as well
  int keywords_added = 0;     // keywords (by text and category) the team did not have
};

// Copies the local file's articles with every field (status, memo, deadline, importance, the
// deadline's history), its deleted addresses and the keywords the team lacks onto the team's
// server, all in one transaction: everything is copied or nothing. An article is recognised by
// its address as the updates recognise it (the same text or the same address key); a held one
// is never overwritten, and an address the team deleted is not brought back. A deleted address
// the team lists as an article stays listed. Running it again copies nothing more. Throws
// DatabaseError.
MoveReport move_to_team(const Store& local, TeamStore& team);

}  // namespace norta::db
