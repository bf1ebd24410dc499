#pragma once
#include <string>
#include <string_view>

namespace norta::db {

// A failure to reach or open the team store in the user's words: what went wrong and what to
// check, followed by the server's or the library's own message. A message already in the user's
// words (the store's own, in Japanese) is returned as it is.
std::string describe_team_failure(std::string_view message);

}  // namespace norta::db
