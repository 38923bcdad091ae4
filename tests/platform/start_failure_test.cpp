// What the system's refusals of a start come to. The codes are written as the system's
// documentation numbers them, not through the constants under test, and each has its neighbours
// beside it: a code written one digit wrong falls on a row that says Failed.
#include "platform/start_failure.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace setup {
namespace {

struct Row {
  const char* name;
  std::uint32_t error;
  StartOutcome outcome;
};

TEST(StartFailureTest, EachRefusalOfTheStartHasItsOutcome) {
  const Row rows[] = {
      {"740 ERROR_ELEVATION_REQUIRED", 740, StartOutcome::ElevationRequired},
      {"786 ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY", 786, StartOutcome::RefusedByPolicy},
      {"1260 ERROR_ACCESS_DISABLED_BY_POLICY", 1260, StartOutcome::RefusedByPolicy},
      // Neighbours and transpositions of the codes above: plain failures.
      {"739", 739, StartOutcome::Failed},
      {"741", 741, StartOutcome::Failed},
      {"768 (786 with two digits swapped)", 768, StartOutcome::Failed},
      {"785", 785, StartOutcome::Failed},
      {"787", 787, StartOutcome::Failed},
      {"1259", 1259, StartOutcome::Failed},
      {"1261", 1261, StartOutcome::Failed},
      {"1206 (1260 with two digits swapped)", 1206, StartOutcome::Failed},
      // What a start usually fails with.
      {"2 ERROR_FILE_NOT_FOUND", 2, StartOutcome::Failed},
      {"5 ERROR_ACCESS_DENIED", 5, StartOutcome::Failed},
      {"193 ERROR_BAD_EXE_FORMAT", 193, StartOutcome::Failed},
      {"206 ERROR_FILENAME_EXCED_RANGE", 206, StartOutcome::Failed},
      // The user's No is the shell's answer only: CreateProcessW asks nobody.
      {"1223 ERROR_CANCELLED", 1223, StartOutcome::Failed},
      {"0, no code at all", 0, StartOutcome::Failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StartFailureOutcome(row.error), row.outcome);
  }
}

TEST(StartFailureTest, TheUsersNoToTheRightsIsDeclinedAnythingElseFailed) {
  const Row rows[] = {
      {"1223 ERROR_CANCELLED", 1223, StartOutcome::Declined},
      {"1222", 1222, StartOutcome::Failed},
      {"1224", 1224, StartOutcome::Failed},
      {"1232 (1223 with two digits swapped)", 1232, StartOutcome::Failed},
      // The elevated copy is the loader itself: a policy or the rights asked for again are
      // failures of that start, not answers to give the user.
      {"740 ERROR_ELEVATION_REQUIRED", 740, StartOutcome::Failed},
      {"786", 786, StartOutcome::Failed},
      {"1260 ERROR_ACCESS_DISABLED_BY_POLICY", 1260, StartOutcome::Failed},
      {"2 ERROR_FILE_NOT_FOUND", 2, StartOutcome::Failed},
      {"5 ERROR_ACCESS_DENIED", 5, StartOutcome::Failed},
      {"0, no code at all", 0, StartOutcome::Failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ElevatedStartFailureOutcome(row.error), row.outcome);
  }
}

} // namespace
} // namespace setup
