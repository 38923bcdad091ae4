// Which conversion flags the Windows platform asks the system for, per kind of code page.
#include "platform/exact_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace setup {
namespace {

// An ANSI program gets a path exactly or not at all: under UTF-8 an unpaired surrogate must be
// refused rather than become U+FFFD, and a single- or double-byte code page must neither map a
// character to a similar one nor drop it silently. The conversion itself is tried with these
// flags under Wine, by the Windows platform's tests.
TEST(ExactConversionTest, FlagsForEachKindOfCodePage) {
  constexpr std::uint32_t kErrInvalidChars = 0x80, kNoBestFitChars = 0x400;
  const struct {
    std::uint32_t codePage;
    std::uint32_t flags;
    bool reportsDefaultCharacter;
  } rows[] = {
      {1252, kNoBestFitChars, true},            // Western European, single-byte
      {1251, kNoBestFitChars, true},            // Cyrillic, single-byte
      {932, kNoBestFitChars, true},             // Japanese, double-byte
      {kCodePageUtf8, kErrInvalidChars, false}, // no default character, and asking for one fails
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.codePage);
    ExactConversion conversion = ExactConversionFor(row.codePage);
    EXPECT_EQ(conversion.flags, row.flags);
    EXPECT_EQ(conversion.reportsDefaultCharacter, row.reportsDefaultCharacter);
  }
}

} // namespace
} // namespace setup
