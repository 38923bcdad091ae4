// The system's limit on a command line, counted in the UTF-16 units Windows takes it in.
#include "platform/command_line_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace setup {
namespace {

TEST(CommandLineLimitTest, CountsUtf16UnitsWithTheTerminatingZero) {
  std::string atLimit(kMaxCommandLineUnits - 1, 'x');
  EXPECT_TRUE(FitsCommandLineLimit(atLimit));
  EXPECT_FALSE(FitsCommandLineLimit(atLimit + "x"));
  // Three bytes, one unit; four bytes, two units.
  std::string cjk = std::string(kMaxCommandLineUnits - 2, 'x') + "\xE4\xB8\x8B";
  EXPECT_TRUE(FitsCommandLineLimit(cjk));
  std::string astral = std::string(kMaxCommandLineUnits - 2, 'x') + "\xF0\x9F\x93\xA6";
  EXPECT_FALSE(FitsCommandLineLimit(astral));
}

} // namespace
} // namespace setup
