// The code page conversions, built on the host (iconv) and for Windows (run under Wine): the
// same table must pass on both, so the two tools accept, refuse and encode alike.
#include "text/code_page.h"
#include "text/unicode.h"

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
      // Two bytes a character in the double-byte code pages.
      {"kanji", 932, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},
      {"kanji whose trail byte is a backslash", 932, "\xE8\xA1\xA8", "\x95\x5C"},
      {"half-width katakana, one byte in 932", 932, "\xEF\xBD\xB1", "\xB1"},
      {"Simplified Chinese", 936, "\xE4\xB8\xAD", "\xD6\xD0"},
      {"euro sign, 936's one byte 0x80", 936, "\xE2\x82\xAC", "\x80"},
      {"hangul", 949, "\xED\x95\x9C", "\xC7\xD1"},
      {"Traditional Chinese", 950, "\xE4\xB8\xAD", "\xA4\xA4"},
      {"ASCII between", 950,
       "a\xE4\xB8\xAD"
       "b",
       "a\xA4\xA4"
       "b"},
      // Windows' tables where glibc's differ: 1255's 0xCA, and the second of the two places of
      // 950's box-drawing characters, which Windows writes.
      {"Hebrew holam haser for vav", 1255, "\xD6\xBA", "\xCA"},
      {"double horizontal box line", 950, "\xE2\x95\x90", "\xF9\xF9"},
      // User-defined characters (EUDC): Windows reads them as private-use, glibc not at all.
      {"private use", 936, "\xEE\x80\x80", std::nullopt},
      {"cut UTF-8", 1252, "ab\xC3", std::nullopt},
      {"overlong UTF-8", 1252, "\xC0\xAF", std::nullopt},
      {"a surrogate in UTF-8", 1252, "\xED\xA0\x80", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(IsSupportedCodePage(row.codePage));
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
  for (char byte : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
    SCOPED_TRACE(static_cast<int>(byte));
    EXPECT_EQ(DecodeCodePageCharacter(std::string(1, byte), 0, 1252), std::nullopt);
  }
  EXPECT_EQ(DecodeCodePageCharacter("\x98", 0, 1251), std::nullopt); // 1251's one undefined byte
  EXPECT_EQ(DecodeCodePage("a\x81\\", 1252, true), "a\\x81\\");
  EXPECT_THROW(DecodeCodePage("\x81", 1252, false), ECodePageError);
  // A lead byte at the end, or before a byte that makes no character with it, is undefined
  // itself; the byte behind it is read on its own.
  EXPECT_EQ(DecodeCodePage("a\x93", 932, true), "a\\x93");
  EXPECT_EQ(DecodeCodePage("\x93 b", 932, true), "\\x93 b");
  EXPECT_EQ(DecodeCodePage("\x95\x5C", 932, true), "\xE8\xA1\xA8"); // not a backslash
}

TEST(CodePageTest, LeadBytesAreTheCodePagesOwn) {
  struct LeadRow {
    unsigned codePage;
    std::uint8_t byte;
    bool lead;
  };
  const LeadRow rows[] = {
      {932, 0x80, false}, {932, 0x81, true},   {932, 0x9F, true},  {932, 0xA0, false},
      {932, 0xA1, false}, // 0xA1 to 0xDF: half-width katakana, one byte each
      {932, 0xDF, false}, {932, 0xE0, true},   {932, 0xFC, true},  {932, 0xFD, false},
      {936, 0x80, false}, {936, 0x81, true},   {936, 0xFE, true},  {936, 0xFF, false},
      {949, 0x81, true},  {949, 0xFE, true},   {950, 0x81, true},  {950, 0xFE, true},
      {950, 0x7F, false}, {1252, 0x81, false}, {874, 0xA1, false},
  };
  for (const LeadRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.codePage) + " byte " + std::to_string(row.byte));
    EXPECT_EQ(IsLeadByte(row.byte, row.codePage), row.lead);
  }
}

TEST(CodePageTest, EveryDefinedCharacterRoundTrips) {
  for (unsigned codePage : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u,
                            932u, 936u, 949u, 950u}) {
    SCOPED_TRACE(codePage);
    int defined = 0, elsewhere = 0;
    auto check = [&](const std::string& bytes) {
      std::optional<CodePageCharacter> c = DecodeCodePageCharacter(bytes, 0, codePage);
      if (!c || c->size != bytes.size())
        return;
      ++defined;
      std::string written = EncodeCodePage(Utf8Of(c->character), codePage);
      // A character that stands at two places is written at one of them.
      EXPECT_EQ(DecodeCodePage(written, codePage, false), Utf8Of(c->character));
      elsewhere += written != bytes;
    };
    for (unsigned lead = 1; lead < 256; ++lead) {
      std::string first(1, static_cast<char>(lead));
      if (!IsLeadByte(static_cast<std::uint8_t>(lead), codePage))
        check(first);
      else
        for (unsigned trail = 0; trail < 256; ++trail)
          check(first + static_cast<char>(trail));
    }
    EXPECT_GT(defined, 200); // ASCII and most of the upper half, or thousands of pairs
    if (!IsDoubleByteCodePage(codePage)) {
      EXPECT_EQ(elsewhere, 0); // one place a character
    }
  }
}

TEST(CodePageTest, OnlyAnsiCodePagesOfWindowsAreTaken) {
  for (unsigned codePage : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u,
                            932u, 936u, 949u, 950u}) {
    SCOPED_TRACE(codePage);
    EXPECT_TRUE(IsSupportedCodePage(codePage));
    EXPECT_EQ(IsDoubleByteCodePage(codePage), codePage < 1000 && codePage != 874);
  }
  // OEM code pages, UTF-16 and UTF-8, GB18030 (up to four bytes), EUC and Johab: none is the
  // ANSI code page of a Windows system the loader runs on.
  for (unsigned codePage : {0u, 437u, 850u, 1200u, 1259u, 1361u, 20932u, 51949u, 54936u, 65001u}) {
    SCOPED_TRACE(codePage);
    EXPECT_FALSE(IsSupportedCodePage(codePage));
  }
}

} // namespace
} // namespace setup
