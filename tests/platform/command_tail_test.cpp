// The command tail: what follows the program's name on its command line, kept byte for byte.
#include "platform/command_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace setup {
namespace {

TEST(CommandTailTest, TailWithUnicodeAndALoneSurrogateIsKeptExactly) {
  std::string tail = " /DIR=\"C:\\\xD0\x97 \xE4\xB8\x8B\" \xED\xA0\x80";
  EXPECT_EQ(CommandTailFromCommandLine("\"C:\\\xE4\xB8\x8B\\setup.exe\"" + tail), tail);
}

} // namespace
} // namespace setup
