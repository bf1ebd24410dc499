// What the window says about teammates' work: who set a status and when, and who holds the run.
#include <gtest/gtest.h>

#include "services/team_text.h"

namespace norta::services {
namespace {

TEST(MemberText, StatusSaysWhoAndWhenOnlyWhenKnown) {
  const struct {
    std::optional<std::string> by, at;
    const char* expected;
  } cases[] = {
      {"yamada", "2026-12-16T14:05:09", "確認済み — yamada（12/16 14:05）"},
      {"yamada", std::nullopt, "確認済み — yamada"},
      {"yamada", "昨日", "確認済み — yamada（昨日）"},
      {std::nullopt, "2026-12-16T14:05:09", "確認済み"},
      {"", "2026-12-16T14:05:09", "確認済み"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_with_member("確認済み", c.by, c.at), c.expected);
  }
}

TEST(MemberText, RefusalNamesTheHolderAndTheStart) {
  EXPECT_EQ(lease_refusal_text({false, "yamada", "2026-12-17T14:02:41"}),
            "他の利用者が確認中です（yamada、14:02 開始）");
}

}  // namespace
}  // namespace norta::services
