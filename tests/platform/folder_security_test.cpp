// Who may write to the private folder, by the rights the loader runs with.
#include "platform/folder_security.h"

#include <gtest/gtest.h>

#include <string>

namespace setup {
namespace {

TEST(FolderSecurityTest, ProtectedOnlyWithAdministratorOrSystemRights) {
  EXPECT_FALSE(NeedsProtectedFolder({.elevated = false, .localSystem = false}));
  EXPECT_TRUE(NeedsProtectedFolder({.elevated = true, .localSystem = false}));
  EXPECT_TRUE(NeedsProtectedFolder({.elevated = false, .localSystem = true}));
  EXPECT_TRUE(NeedsProtectedFolder({.elevated = true, .localSystem = true}));
}

TEST(FolderSecurityTest, OnlyAdministratorsAndTheSystemWrite) {
  EXPECT_EQ(ProtectedFolderSddl("S-1-5-21-1-2-3-1001"),
            "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;S-1-5-21-1-2-3-1001)");
}

// Every folder gets a list of its own; only which one depends on the rights.
TEST(FolderSecurityTest, DescriptorForEachKindOfRights) {
  const std::string user = "S-1-5-21-1-2-3-1001";
  const struct {
    const char* name;
    ProcessRights rights;
    std::string sid, expected;
  } rows[] = {
      {"unelevated", {false, false}, user, UserFolderSddl(user)},
      {"elevated", {true, false}, user, ProtectedFolderSddl(user)},
      {"system", {false, true}, user, ProtectedFolderSddl(user)},
      // Without the user's identity: closed to all but the two writers when elevated...
      {"elevated, no user", {true, false}, "", ProtectedFolderSddl("SY")},
      // ...and the parent's own list otherwise, which the user's own folder can do with.
      {"unelevated, no user", {false, false}, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PrivateFolderSddl(row.rights, row.sid), row.expected);
  }
  EXPECT_EQ(UserFolderSddl(user),
            "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)");
}

} // namespace
} // namespace setup
