// Numbers as hexadecimal text.
#include "text/hex.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(UpperHexTest, ZeroPaddedToItsWidthAndCutToIt) {
  EXPECT_EQ(UpperHex(0xAB, 4), "00AB");
  EXPECT_EQ(UpperHex(0x1234ABCD, 8), "1234ABCD");
  EXPECT_EQ(UpperHex(0xFFFFFFFFFFFFFFFF, 16), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(UpperHex(0x12345, 4), "2345"); // a number wider than its field keeps its low digits
  EXPECT_EQ(UpperHex(0, 0), "");
}

} // namespace
} // namespace setup
