// The messages source, the text file packagers write: how it is read (escapes, blanks, bytes in
// every code page), and what pkgtool says about one that is not as meant: each typo named with its
// line and its column (characters from the start of the line), a file saved as UTF-16 or UTF-32,
// and the warning, in build, verify and inspect, for a placeholder the loader leaves as written.
// Real processes on real files.
#include "builder/messages_writer.h"
#include "messages_source.h"
#include "package_fixture.h"
#include "pe_fixture.h"
#include "pkgtool_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

namespace setup {
namespace {

using test::ToolRun;

class PkgtoolMessagesSourceTest : public test::PkgtoolFolderTest {
protected:
  std::filesystem::path Source(const std::string& bytes) {
    std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;
    return source;
  }

  ToolRun Build(const std::string& sourceBytes, const std::vector<std::string>& extra = {}) {
    return Tool(BuildArgs().Messages(Source(sourceBytes)).With(extra));
  }

  std::filesystem::path source = folder.Path() / "messages.txt";
};

TEST_F(PkgtoolMessagesSourceTest, EveryTypoIsNamedWithItsLineAndColumn) {
  const std::pair<std::string, std::string> rows[] = {
      // Numbers past the last message.
      {"1113=Setup\n", "line 1, column 1: there is no message 1113; the numbers go from 0 to 144"},
      {"145=x\n", "line 1, column 1: there is no message 145; the numbers go from 0 to 144"},
      {"99999999999=x\n", "line 1, column 1: there is no message 99999999999;"},
      // Blanks around the number are refused: taken, they would leave a blank in the text.
      {"113 = Install %1?\n", "line 1, column 4: a blank between the message number and '='; "
                              "write 113=text (blanks after '=' are part of the text)"},
      {"113\t= Install %1?\n", "line 1, column 4: a blank between the message number and '='"},
      {"  113=Install %1?\n",
       "line 1, column 1: a blank in front of the message number; write N=text at the start of "
       "the line"},
      {"113 Install %1?\n",
       "line 1, column 4: a blank after the message number 113; write 113=text"},
      {"62=Error\n113\n", "line 2, column 4: no '=' after the message number 113; write 113=text"},
      {"=Error\n", "line 1, column 1: no message number in front of '='"},
      {"Caption=Setup\n", "line 1, column 1: expected N=text with N from 0 to 144"},
      {"11O=Setup\n", "line 1, column 3: 'O' in the message number; write N=text, N in digits"},
      {"62=a\n# note\n62=b\n", "line 3, column 1: message 62 is given twice (first on line 1)"},
      // In the text: columns count characters, "é" is one.
      {"62=\xC3\xA9\\q\n", "line 1, column 5: unknown escape \\q; use \\n, \\\\ or \\xHH"},
      {"62=ab\\x4\n", "line 1, column 6: \\x needs two hex digits"},
      {"62=ab\\x00\n", "line 1, column 6: \\x00 cannot stand in a message"},
      {"62=a\\\n", "line 1, column 5: a backslash ends the line"},
      {"62=\xC3\xA9\xD0\x96\n",
       "line 1, column 5: the character '\xD0\x96' (U+0416) cannot be written in code page 1252"},
      {"62=ab\xFF\n", "line 1, column 6: not UTF-8 (byte 0xFF); save the file as UTF-8"},
      {std::string("62=a\0b\n", 7),
       "line 1, column 5: a zero byte, which no text holds; save the file as UTF-8"},
      // Windows line ends and Notepad's byte order mark move no column.
      {"62=a\r\n113 = x\r\n", "line 2, column 4: a blank between"},
      {"\xEF\xBB\xBF"
       "113 = x\r\n",
       "line 1, column 4: a blank between"},
      {"FileDescription=a\nFileDescription=b\n",
       "line 2, column 1: FileDescription is given twice (first on line 1)"},
  };
  for (const auto& [text, message] : rows) {
    SCOPED_TRACE(text);
    ToolRun built = Build(text);
    EXPECT_EQ(built.exitCode, 2);
    EXPECT_EQ(built.err.find("pkgtool: " + source.string() + ": " + message), 0u) << built.err;
    EXPECT_EQ(std::count(built.err.begin(), built.err.end(), '\n'), 1) << built.err;
    EXPECT_FALSE(std::filesystem::exists(package));
    ToolRun compiled = Tool({"messages", "compile", source.string(), "-o", package.string()});
    EXPECT_EQ(compiled.exitCode, 2);
    EXPECT_EQ(compiled.err, built.err);
  }
}

TEST(MessagesSourceTest, ParsesEscapesAndRefusesBadLines) {
  std::vector<std::optional<std::string>> listed =
      pkgtool::ParseMessagesSource("\xEF\xBB\xBF"
                                   "0=a\\x41\r\n144=\n");
  EXPECT_EQ(listed[0], "aA"); // behind a byte order mark, and a Windows line end is not part of it
  EXPECT_EQ(listed[144], ""); // listed empty
  EXPECT_EQ(listed[1], std::nullopt);
  std::vector<std::string> texts =
      pkgtool::Overlay(std::vector<std::string>(kMessageCount), listed);
  EXPECT_EQ(pkgtool::Overlay(std::vector<std::string>(kMessageCount, "x"),
                             pkgtool::ParseMessagesSource(pkgtool::FormatMessagesSource(texts))),
            texts);
  for (const char* bad : {"145=x", "x=1", "1=a\\q", "1=a\\", "1=\\x00", "1=a\n1=b", "nothing",
                          "\xEF\xBB\xBF\xEF\xBB\xBF"
                          "1=a"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(pkgtool::ParseMessagesSource(bad), pkgtool::SourceError);
  }
}

TEST(MessagesSourceTest, ShippedDefaultsAreTheLoadersOwnTexts) {
  std::ifstream in(SOURCE_DIR "/messages/default.txt", std::ios::binary);
  std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(pkgtool::Overlay(std::vector<std::string>(kMessageCount),
                             pkgtool::ParseMessagesSource(source)),
            DefaultMessageTexts());
}

// Any bytes a binary messages file holds come back from its source: characters as UTF-8, the
// rest (a lone lead byte, an undefined pair, a trail byte that is a backslash's) as escapes.
TEST(MessagesSourceTest, AnyBytesRoundTripThroughTheSourceInEveryCodePage) {
  std::mt19937 random(24);
  for (unsigned codePage : {1252u, 1255u, 932u, 936u, 949u, 950u}) {
    SCOPED_TRACE(codePage);
    std::vector<std::string> texts(kMessageCount);
    for (std::string& text : texts) {
      text.resize(random() % 40);
      for (char& c : text)
        c = static_cast<char>(1 + random() % 255); // no zero byte: it would end the text
    }
    std::string source = pkgtool::FormatMessagesSource(texts, codePage);
    EXPECT_EQ(pkgtool::Overlay(std::vector<std::string>(kMessageCount),
                               pkgtool::ParseMessagesSource(source, codePage)),
              texts);
  }
}

// What is taken: blank and indented comment lines, and every blank after "=", which is part of
// the text.
TEST(MessagesSourceTest, BlanksAfterTheEqualsSignArePartOfTheText) {
  auto texts = pkgtool::ParseMessagesSource("   \n\t# note\n62= Error \n109=\t\n");
  EXPECT_EQ(texts[62], " Error ");
  EXPECT_EQ(texts[109], "\t");
  EXPECT_EQ(texts[0], std::nullopt);
}

std::string Utf16(const std::string& ascii, bool big, bool mark) {
  std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : ascii)
    out += big ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

std::string Utf32(const std::string& ascii, bool big, bool mark) {
  std::string out =
      mark ? (big ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4)) : "";
  for (char c : ascii)
    out += big ? std::string{'\0', '\0', '\0', c} : std::string{c, '\0', '\0', '\0'};
  return out;
}

TEST_F(PkgtoolMessagesSourceTest, FilesOfUtf16AndUtf32AreNamed) {
  const std::string text = "62=Error\r\n";
  const std::pair<std::string, std::string> rows[] = {
      {Utf16(text, false, true), "UTF-16 (little-endian), as Notepad's \"Unicode\" saves it"},
      {Utf16(text, true, true),
       "UTF-16 (big-endian), as Notepad's \"Unicode big endian\" saves it"},
      {Utf16(text, false, false), "UTF-16 (little-endian, without a byte order mark)"},
      {Utf16(text, true, false), "UTF-16 (big-endian, without a byte order mark)"},
      {Utf32(text, false, true), "UTF-32 (little-endian)"},
      {Utf32(text, true, true), "UTF-32 (big-endian)"},
      {Utf32(text, false, false), "UTF-32 (little-endian, without a byte order mark)"},
  };
  for (const auto& [bytes, name] : rows) {
    SCOPED_TRACE(name);
    ToolRun built = Build(bytes);
    EXPECT_EQ(built.exitCode, 2);
    EXPECT_EQ(built.err,
              "pkgtool: " + source.string() + ": the file is " + name + "; save it as UTF-8\n");
  }
}

// A placeholder the loader leaves as written shows as it stands: every "%1" to "%9" in the
// texts it shows without expansion, and in the prompt any but %1. build warns and builds; the
// package's verify and inspect say the same, quoting the text in the code page it records.
TEST_F(PkgtoolMessagesSourceTest, PlaceholdersTheLoaderLeavesAsWrittenAreWarnedAbout) {
  // "Установка: %1", as a packager once wrote it.
  const std::string caption =
      "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0: %1";
  struct Row {
    std::string line;
    std::string warning; // empty: none
  } rows[] = {
      {"109=" + caption,
       "message 109 (the prompt's caption) holds %1, but the loader fills in a name only in "
       "message 113, so the user sees %1 as it stands: \"" +
           caption + "\""},
      {"62=Error %1", "message 62 (the error box's caption) holds %1"},
      {"85=No file %1", "message 85 (the error when no temporary file can be made) holds %1"},
      {"86=Not started: %2", "message 86 (the error when the engine cannot be started) holds %2"},
      {"110=Damaged %%1", "message 110 (the error for a damaged package) holds %1"},
      {"113=Install %1 in %2?",
       "message 113 (the startup prompt) holds %2, but the loader fills in only %1 (the "
       "application's name), so the user sees %2 as it stands"},
      // Not placeholders: a percent sign, "%0", and "%%" in the prompt.
      {"109=100% done", ""},
      {"62=%0", ""},
      {"113=Install %1 (100%%2)?", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    ToolRun built = Build(row.line + "\n", {"--language", "ru"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    std::string expected =
        row.warning.empty() ? "" : "pkgtool: warning: " + source.string() + ": " + row.warning;
    EXPECT_EQ(built.err.substr(0, expected.size()), expected);
    EXPECT_EQ(std::count(built.err.begin(), built.err.end(), '\n'), row.warning.empty() ? 0 : 1)
        << built.err;

    ToolRun verified = Tool({"verify", package.string()});
    EXPECT_EQ(verified.exitCode, 0);
    ToolRun inspected = Tool({"inspect", package.string(), "--json"});
    EXPECT_EQ(inspected.exitCode, 0);
    nlohmann::json warnings = nlohmann::json::parse(inspected.out)["warnings"];
    if (row.warning.empty()) {
      EXPECT_EQ(verified.err, "");
      EXPECT_EQ(warnings.size(), 0u);
    } else {
      EXPECT_EQ(verified.err.find("pkgtool: warning: " + package.string() + ": " + row.warning), 0u)
          << verified.err;
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].get<std::string>().find(row.warning), 0u) << warnings[0];
      EXPECT_EQ(warnings[0], built.err.substr(built.err.find(": message ") + 2,
                                              built.err.size() - built.err.find(": message ") - 3));
    }
    std::filesystem::remove(package);
  }
}

} // namespace
} // namespace setup
