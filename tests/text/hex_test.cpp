// Numbers as hexadecimal text.
#include "text/hex.h"

#include <gtest/gtest.h>
#include <utility>

namespace setup {
namespace {

TEST(UpperHexTest, ZeroPaddedToItsWidthAndCutToIt) {
  EXPECT_EQ(UpperHex(0xAB, 4), "00AB");
  EXPECT_EQ(UpperHex(0x1234ABCD, 8), "1234ABCD");
  EXPECT_EQ(UpperHex(0xFFFFFFFFFFFFFFFF, 16), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(UpperHex(0x12345, 4), "2345"); // a number wider than its field keeps its low digits
  EXPECT_EQ(UpperHex(0, 0), "");
}

// Every digit of either case, and the characters around them in ASCII that are none.
TEST(HexDigitValueTest, DigitsOfEitherCaseOnly) {
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},
                                        {'F', 15}, {'/', -1}, {':', -1}, {'@', -1}, {'G', -1},
                                        {'`', -1}, {'g', -1}, {' ', -1}, {'x', -1}, {'\0', -1}};
  for (const auto& [c, value] : cases)
    EXPECT_EQ(HexDigitValue(c), value) << "'" << c << "'";
}

// What UpperHex writes reads back whole; a lower-case digit, a blank, a sign or "0x" does not.
TEST(ParseUpperHexTest, ReadsBackWhatUpperHexWrote) {
  for (std::uint64_t value : {std::uint64_t{0}, std::uint64_t{0xAB}, std::uint64_t{0x1234ABCD},
                              std::uint64_t{0xFFFFFFFFFFFFFFFF}}) {
    std::uint64_t read = 1;
    EXPECT_TRUE(ParseUpperHex(UpperHex(value, 16), read));
    EXPECT_EQ(read, value);
  }
  std::uint64_t read = 1;
  EXPECT_TRUE(ParseUpperHex("", read));
  EXPECT_EQ(read, 0u);
  for (const char* refused : {"ab", "0x1F", " 1F", "1F ", "-1", "+1", "1G"})
    EXPECT_FALSE(ParseUpperHex(refused, read)) << refused;
}

} // namespace
} // namespace setup
