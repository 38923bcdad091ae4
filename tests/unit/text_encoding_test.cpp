// WTF-8 and UTF-16: every path and command line Windows can hold survives the loader's core.
#include "errors/exception.h"
#include "platform/command_tail.h"
#include "platform/folder_security.h"
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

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

TEST(TextEncodingTest, RoundTrips) {
  for (const RoundTrip& row : kRoundTrips) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf16ToWtf8(row.utf16), row.wtf8);
    EXPECT_EQ(Wtf8ToUtf16(row.wtf8), row.utf16);
    EXPECT_EQ(Utf16Length(row.wtf8), row.utf16.size());
  }
}

// Bytes that are not WTF-8 name no file: refused, never turned into some other name.
TEST(TextEncodingTest, InvalidSequencesAreRefused) {
  const std::pair<const char*, std::string> rows[] = {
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
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    try {
      Wtf8ToUtf16(bytes);
      ADD_FAILURE() << "accepted";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.Code(), kIoInvalidName);
      EXPECT_EQ(error.Text(), "I/O error 123");
    }
  }
}

TEST(TextEncodingTest, CommandLineLimitCountsUtf16UnitsWithTheTerminatingZero) {
  std::string atLimit(kMaxCommandLineUnits - 1, 'x');
  EXPECT_TRUE(FitsCommandLineLimit(atLimit));
  EXPECT_FALSE(FitsCommandLineLimit(atLimit + "x"));
  // Three bytes, one unit; four bytes, two units.
  std::string cjk = std::string(kMaxCommandLineUnits - 2, 'x') + "\xE4\xB8\x8B";
  EXPECT_TRUE(FitsCommandLineLimit(cjk));
  std::string astral = std::string(kMaxCommandLineUnits - 2, 'x') + "\xF0\x9F\x93\xA6";
  EXPECT_FALSE(FitsCommandLineLimit(astral));
}

TEST(CommandTailTest, TailWithUnicodeAndALoneSurrogateIsKeptExactly) {
  std::string tail = " /DIR=\"C:\\\xD0\x97 \xE4\xB8\x8B\" \xED\xA0\x80";
  EXPECT_EQ(CommandTailFromCommandLine("\"C:\\\xE4\xB8\x8B\\setup.exe\"" + tail), tail);
}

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

TEST(UpperHexTest, ZeroPaddedToItsWidthAndCutToIt) {
  EXPECT_EQ(UpperHex(0xAB, 4), "00AB");
  EXPECT_EQ(UpperHex(0x1234ABCD, 8), "1234ABCD");
  EXPECT_EQ(UpperHex(0xFFFFFFFFFFFFFFFF, 16), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(UpperHex(0x12345, 4), "2345"); // a number wider than its field keeps its low digits
  EXPECT_EQ(UpperHex(0, 0), "");
}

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
