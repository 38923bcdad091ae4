// UTF-8, WTF-8 and UTF-16 through the one decoder: every path and command line Windows can hold
// survives the loader's core exactly, and the lenient conversions of reports and typed-in text
// always show something readable.
#include "errors/exception.h"
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <optional>

namespace setup {
namespace {

struct RoundTrip {
  const char* name;
  std::u16string utf16;
  std::string wtf8;
};

// Each side written out by hand from the Unicode tables, so that a wrong shift shows.
const RoundTrip kRoundTrips[] = {
    {"ascii", u"C:\\Setup\\a b.exe", "C:\\Setup\\a b.exe"},
    {"latin", u"Caf\u00E9", "Caf\xC3\xA9"},
    {"cyrillic", u"\u0417\u0430\u0433\u0440\u0443\u0437\u043A\u0438",
     "\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8"},
    {"cjk", u"\u4E0B\u8F7D", "\xE4\xB8\x8B\xE8\xBD\xBD"},
    {"outside the BMP", u"\U0001F4E6", "\xF0\x9F\x93\xA6"},
    {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"lone high surrogate", std::u16string(1, char16_t(0xD800)) + u"x", "\xED\xA0\x80x"},
    {"lone low surrogate", std::u16string(1, char16_t(0xDFFF)), "\xED\xBF\xBF"},
    {"low before high", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
     "\xED\xB0\x80\xED\xA0\x80"},
    {"empty", u"", ""},
};

TEST(Wtf8Test, RoundTrips) {
  for (const RoundTrip& row : kRoundTrips) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf16ToWtf8(row.utf16), row.wtf8);
    EXPECT_EQ(Wtf8ToUtf16(row.wtf8), row.utf16);
    EXPECT_EQ(Utf16Length(row.wtf8), row.utf16.size());
  }
}

// Bytes that are not WTF-8.
const std::pair<const char*, std::string> kNotWtf8[] = {
    {"stray continuation byte", "a\x80"},
    {"truncated two-byte sequence", "\xC3"},
    {"truncated four-byte sequence", "\xF0\x9F\x93"},
    {"overlong slash", "\xC0\xAF"},
    {"overlong three-byte", "\xE0\x80\xAF"},
    {"past U+10FFFF", "\xF4\x90\x80\x80"},
    {"invalid lead byte", "\xFF"},
    {"continuation missing", "\xE4\x41\x8B"},
    // A pair written as two surrogates has its own four-byte form; two forms of one name
    // would let two different byte strings name the same file.
    {"surrogate pair as two sequences", "\xED\xA0\xBD\xED\xB3\xA6"},
};

// Bytes that are not WTF-8 name no file: refused, never turned into some other name.
TEST(Wtf8Test, InvalidSequencesAreRefused) {
  for (const auto& [name, bytes] : kNotWtf8) {
    SCOPED_TRACE(name);
    try {
      Wtf8ToUtf16(bytes);
      ADD_FAILURE() << "accepted";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.Code(), kIoInvalidName);
      EXPECT_EQ(error.Text(), "I/O error 123");
    }
    EXPECT_THROW(Utf16Length(bytes), EInOutError);
  }
}

// The strict reader of UTF-8 refuses everything WTF-8 refuses, and a surrogate besides; where it
// refuses, it stays where it was.
TEST(Utf8Test, NextUtf8ReadsOneCharacterAndRefusesSurrogates) {
  const struct {
    const char* name;
    std::string text;
    std::optional<char32_t> character;
    std::size_t size;
  } rows[] = {
      {"ascii", "A", U'A', 1},
      {"two bytes", "\xC3\xA9", U'\u00E9', 2},
      {"three bytes", "\xE4\xB8\x8B", U'\u4E0B', 3},
      {"highest code point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"lone surrogate in its WTF-8 form", "\xED\xA0\x80", std::nullopt, 0},
      {"overlong slash", "\xC0\xAF", std::nullopt, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::size_t at = 0;
    EXPECT_EQ(NextUtf8(row.text, at), row.character);
    EXPECT_EQ(at, row.size);
  }
  for (const auto& [name, bytes] : kNotWtf8) {
    SCOPED_TRACE(name);
    std::size_t at = 0;
    while (at < bytes.size() && NextUtf8(bytes, at)) {
    }
    EXPECT_LT(at, bytes.size());
  }
}

TEST(Utf8Test, Utf8OfWritesEachLength) {
  const std::pair<char32_t, std::string> rows[] = {
      {U'A', "A"},
      {U'\u00E9', "\xC3\xA9"},
      {U'\u4E0B', "\xE4\xB8\x8B"},
      {U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xED\xA0\x80"}, // a surrogate in its WTF-8 form
  };
  for (const auto& [c, utf8] : rows) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_EQ(Utf8Of(c), utf8);
  }
}

TEST(LenientTextTest, ConvertsBothWaysAndReadsStrayBytesAsLatin1) {
  EXPECT_EQ(Utf8OrLatin1ToUtf16("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00E9\U0001F600");
  EXPECT_EQ(Utf16ToUtf8Replacing(u"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8OrLatin1ToUtf16("\xA9 2026"), u"\u00A9 2026"); // a Latin-1 copyright sign
  EXPECT_EQ(Utf8OrLatin1ToUtf16("\xC0\xAF"), u"\u00C0\u00AF"); // an overlong form is no UTF-8
  EXPECT_EQ(Utf16ToUtf8Replacing(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// What the exact reader takes, the lenient one reads alike; anything else comes through whole,
// each byte as the Latin-1 character of its code.
TEST(LenientTextTest, Utf8OrLatin1ReadsWtf8AlikeAndAllElseAsLatin1) {
  for (const RoundTrip& row : kRoundTrips) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8OrLatin1ToUtf16(row.wtf8), row.utf16);
  }
  for (const auto& [name, bytes] : kNotWtf8) {
    SCOPED_TRACE(name);
    std::u16string latin1;
    for (unsigned char byte : bytes)
      latin1 += static_cast<char16_t>(byte);
    EXPECT_EQ(Utf8OrLatin1ToUtf16(bytes), latin1);
  }
}

TEST(LenientTextTest, UnpairedSurrogatesBecomeTheReplacementCharacter) {
  const struct {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  } rows[] = {
      {"a pair", u"\U0001F4E6", "\xF0\x9F\x93\xA6"},
      {"lone high surrogate", std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDFFF)), "\xEF\xBF\xBD"},
      {"low before high", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high before a pair", std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDCE6)},
       "\xEF\xBF\xBD\xF0\x9F\x93\xA6"},
      {"empty", u"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf16ToUtf8Replacing(row.utf16), row.utf8);
  }
}

TEST(LenientTextTest, Utf8OrEscapedKeepsUtf8ConvertsUtf16AndEscapesTheRest) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string bytes;
    std::string shown;
  } rows[] = {
      {"UTF-8", "a\xC3\xA9\xF0\x9F\x93\xA6", "a\xC3\xA9\xF0\x9F\x93\xA6"},
      {"stray byte", "a\x80z", "a\\x80z"},
      {"upper-case digits", "\xAB", "\\xAB"},
      {"overlong form", "\xC0\xAF", "\\xC0\\xAF"},
      {"surrogate in its WTF-8 form", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"UTF-16LE with a pair", "\xFF\xFE"s + "a\0\x3D\xD8\xE6\xDC"s, "a\xF0\x9F\x93\xA6"},
      {"UTF-16BE with a lone surrogate", "\xFE\xFF"s + "\0a\xD8\0"s, "a\xEF\xBF\xBD"},
      {"a byte order mark alone", "\xFF\xFE", ""},
      {"an odd length is no UTF-16", "\xFF\xFE"s + "a", "\\xFF\\xFEa"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8OrEscaped(row.bytes), row.shown);
  }
}

} // namespace
} // namespace setup
