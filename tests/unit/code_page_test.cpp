// The code page conversions, built on the host (iconv) and for Windows (run under Wine): the
// same table must pass on both, so the two tools accept, refuse and encode alike.
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

struct Row {
  const char* name;
  unsigned codePage;
  const char* utf8;
  std::optional<std::string> bytes; // nullopt: refused
};

TEST(CodePageTest, EncodesAndRefusesAlikeOnEveryBuild) {
  const Row rows[] = {
      {"Latin letters", 1252,
       "\xC3\x9Cn\xC3\xAF"
       "code D\xC3\xA9mo",
       "\xDCn\xEF"
       "code D\xE9mo"},
      {"euro sign, 1252's 0x80", 1252, "\xE2\x82\xAC", "\x80"},
      {"Cyrillic in 1252", 1252, "\xD0\x96", std::nullopt},
      {"Cyrillic in 1251", 1251, "\xD0\x96", "\xC6"},
      // Windows would write U+0081 as 1252's undefined byte 0x81; iconv refuses it.
      {"C1 control", 1252, "\xC2\x81", std::nullopt},
      // Windows' best fit would write a plain "a" and an "8".
      {"a with macron, best fit", 1252, "\xC4\x81", std::nullopt},
      {"infinity, best fit", 1252, "\xE2\x88\x9E", std::nullopt},
      {"o with double acute", 1250, "\xC5\x91", "\xF5"},
      {"Greek omega", 1253, "\xCE\xA9", "\xD9"},
      {"Turkish g with breve", 1254, "\xC4\x9F", "\xF0"},
      {"Hebrew alef", 1255, "\xD7\x90", "\xE0"},
      {"Arabic ain", 1256, "\xD8\xB9", "\xDA"},
      {"a with ogonek", 1257, "\xC4\x85", "\xE0"},
      {"dong sign", 1258, "\xE2\x82\xAB", "\xFE"},
      {"Thai ko kai", 874, "\xE0\xB8\x81", "\xA1"},
      {"cut UTF-8", 1252, "ab\xC3", std::nullopt},
      {"overlong UTF-8", 1252, "\xC0\xAF", std::nullopt},
      {"a surrogate in UTF-8", 1252, "\xED\xA0\x80", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(IsSingleByteCodePage(row.codePage));
    if (row.bytes) {
      EXPECT_EQ(EncodeCodePage(row.utf8, row.codePage), *row.bytes);
      EXPECT_EQ(DecodeCodePage(*row.bytes, row.codePage, false), row.utf8);
    } else {
      EXPECT_THROW(EncodeCodePage(row.utf8, row.codePage), ECodePageError);
    }
  }
}

TEST(CodePageTest, RefusedCharacterIsNamedWithItsPlace) {
  try {
    EncodeCodePage("ab\xD0\x96", 1252);
    FAIL() << "not refused";
  } catch (const ECodePageError& error) {
    EXPECT_EQ(error.Offset(), 2u);
    EXPECT_EQ(error.Character(), std::optional<char32_t>(0x416));
  }
}

TEST(CodePageTest, UndefinedBytesAreTheSameOnEveryBuild) {
  // 1252 leaves these five undefined; Windows reads them as C1 controls, iconv refuses them.
  for (std::uint8_t byte : {std::uint8_t{0x81}, std::uint8_t{0x8D}, std::uint8_t{0x8F},
                            std::uint8_t{0x90}, std::uint8_t{0x9D}}) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(DecodeCodePageByte(byte, 1252), std::nullopt);
  }
  EXPECT_EQ(DecodeCodePageByte(0x98, 1251), std::nullopt); // 1251's one undefined byte
  EXPECT_EQ(DecodeCodePage("a\x81\\", 1252, true), "a\\x81\\");
  EXPECT_THROW(DecodeCodePage("\x81", 1252, false), ECodePageError);
}

TEST(CodePageTest, EveryDefinedByteRoundTrips) {
  for (unsigned codePage : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    SCOPED_TRACE(codePage);
    int defined = 0;
    for (unsigned byte = 1; byte < 256; ++byte) {
      std::optional<char32_t> c = DecodeCodePageByte(static_cast<std::uint8_t>(byte), codePage);
      if (!c)
        continue;
      ++defined;
      EXPECT_EQ(EncodeCodePage(Utf8Of(*c), codePage), std::string(1, static_cast<char>(byte)))
          << "byte " << byte;
    }
    EXPECT_GT(defined, 200); // ASCII and most of the upper half
  }
}

TEST(CodePageTest, OnlySingleByteAnsiCodePagesAreTaken) {
  for (unsigned codePage : {0u, 437u, 850u, 932u, 936u, 949u, 950u, 1200u, 1259u, 65001u}) {
    SCOPED_TRACE(codePage);
    EXPECT_FALSE(IsSingleByteCodePage(codePage));
  }
}

} // namespace
} // namespace setup
