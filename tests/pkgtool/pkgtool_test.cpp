// pkgtool as its users run it: a real process on real files.
#include "builder/messages_writer.h"
#include "messages_source.h"
#include "package_fixture.h"
#include "pe_fixture.h"
#include "pkgtool_fixture.h"

#include <gtest/gtest.h>
#include <random>

namespace setup {
namespace {

using test::ToolRun;

// A fixture apart from PkgtoolFolderTest, with a FakeStub in place of the sample PE layout. Tests
// write their inputs into `folder`, run pkgtool there and judge it by exit code, output and files;
// BuildPackage gives them a sound package to start from.
class PkgtoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    stub = folder.Write("loader.exe", test::FakeStub());
    engine = folder.Write("engine.exe", test::SampleEngineImage(30000));
  }

  std::string Read(const std::filesystem::path& path) { return test::ReadText(path); }

  ToolRun Tool(const std::vector<std::string>& arguments) {
    return test::RunTool(folder.Path(), arguments);
  }

  // `extra` goes behind the complete set of required options, so a test adds only what it is
  // about. The output is always `package`; a test that needs another path spells out the command
  // itself.
  ToolRun BuildPackage(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"build",         "--stub",     stub.string(), "--engine",
                                          engine.string(), "--app-name", "My App",      "-o",
                                          package.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Tool(arguments);
  }

  // Has to stay in front of `package`, whose initializer calls folder.Path(): members are
  // initialized in the order they are declared.
  test::TempFolder folder;
  std::filesystem::path stub, engine, package = folder.Path() / "setup.exe";
};

TEST_F(PkgtoolTest, BuildThenVerifyAndInspect) {
  ToolRun built = BuildPackage({"--skip-prompt", "--header-string", "3=third"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(Tool({"verify", package.string()}).exitCode, 0);

  ToolRun inspected = Tool({"inspect", package.string(), "--json"});
  EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
  // No --messages was given, so message 62 reading "Error" shows that the default texts were
  // packed.
  for (const char* expected : {"\"accepted\":true", "\"skipStartupPrompt\":true", "\"My App\"",
                               "\"third\"", "\"62\":\"Error\"", "\"name\":\"engine Adler-32\""})
    EXPECT_NE(inspected.out.find(expected), std::string::npos) << expected;
  EXPECT_EQ(std::count(inspected.out.begin(), inspected.out.end(), '\n'), 1); // one object

  ToolRun text = Tool({"inspect", package.string()});
  EXPECT_NE(text.out.find("the loader accepts this package"), std::string::npos);
  // A build that succeeded leaves nothing under the .partial name beside its output.
  EXPECT_FALSE(std::filesystem::exists(package.string() + ".partial"));
}

TEST_F(PkgtoolTest, DamagedAndForeignFilesAreReportedNotCrashedOn) {
  ASSERT_EQ(BuildPackage().exitCode, 0);
  std::string bytes = Read(package);
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::string noise(5000, '\0');
  for (char& c : noise)
    c = static_cast<char>(random());
  std::string flipped = bytes;
  flipped[flipped.size() - 200] ^= 0x10; // inside the setup data or the table's neighbours
  // The names double as file names below. "one byte short" shows that the size is checked to the
  // last byte, not just that the parts start inside the file.
  const std::pair<const char*, std::string> rows[] = {
      {"empty", ""},
      {"random", noise},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"one byte short", bytes.substr(0, bytes.size() - 1)},
      {"flipped", flipped},
  };
  for (const auto& [name, content] : rows) {
    SCOPED_TRACE(name);
    auto file = folder.Path() / (std::string(name) + ".exe");
    std::ofstream(file, std::ios::binary) << content;
    ToolRun verified = Tool({"verify", file.string()});
    // 4 says the file was read and is no sound package; the missing file at the end gives 3, so a
    // script can tell the two apart.
    EXPECT_EQ(verified.exitCode, 4);
    EXPECT_EQ(std::count(verified.err.begin(), verified.err.end(), '\n'), 1) << verified.err;
    EXPECT_EQ(Tool({"inspect", file.string(), "--json"}).exitCode, 4);
  }
  EXPECT_EQ(Tool({"verify", (folder.Path() / "missing.exe").string()}).exitCode, 3);
}

TEST_F(PkgtoolTest, RefusesInputsThatDoNotFitWithAHint) {
  Bytes used = test::FakeStub();
  // 0x31 lies in the 12 bytes from 0x30 that build needs for its marker. A value there without the
  // marker's id belongs to the stub and must not be overwritten.
  used[0x31] = 7; // something of the stub's own in the marker area
  auto usedStub = folder.Write("used.exe", used);
  // Rows hold whole command lines, unlike BuildPackage's extras, since some of them have to leave
  // out a required option or the command itself.
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* hint;
  } rows[] = {
      {"marker area in use",
       {"build", "--stub", usedStub.string(), "--engine", engine.string(), "--app-name", "A", "-o",
        package.string()},
       "0x30 to 0x3B"},
      {"output is an input",
       {"build", "--stub", stub.string(), "--engine", engine.string(), "--app-name", "A", "-o",
        engine.string()},
       "is the same file as --engine"},
      {"app name too long",
       {"build", "--stub", stub.string(), "--engine", engine.string(), "--app-name",
        std::string(256, 'a'), "-o", package.string()},
       "--app-name"},
      {"header string out of range",
       {"build", "--stub", stub.string(), "--engine", engine.string(), "--app-name", "A",
        "--header-string", "1=x", "-o", package.string()},
       "N from 2 to 7"},
      {"fixed part of the wrong size",
       {"build", "--stub", stub.string(), "--engine", engine.string(), "--app-name", "A",
        "--header-fixed", "00ff", "-o", package.string()},
       "106 hex digits"},
      {"missing option", {"build", "--stub", stub.string()}, "--engine is required"},
      {"unknown option",
       {"build", "--stub", stub.string(), "--engine", engine.string(), "--app-name", "A", "-o",
        package.string(), "--frobnicate"},
       "--frobnicate"},
      {"unknown command", {"frobnicate"}, "unknown command"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun run = Tool(row.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(row.hint), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // One check after the loop is enough, because no row removes the package. The build below
  // differs from the rows in its exit code: a stub that does not exist is a file error, 3, not a
  // wrong argument, 2.
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_EQ(Tool({"build", "--stub", (folder.Path() / "none").string(), "--engine", engine.string(),
                  "--app-name", "A", "-o", package.string()})
                .exitCode,
            3);
}

// The header's fixed bytes are hex digits, two a byte, in either case; nothing a number parser
// would skip or take (blanks, signs, "0x") is a digit.
TEST_F(PkgtoolTest, HeaderFixedTakesHexDigitsOnly) {
  // 100 + 2 + 2 + 2 = 106 digits, the 53 bytes the option requires. The 100 zeros fill bytes 0 to
  // 49, "01" is byte 50, and the last two bytes mix upper and lower case.
  std::string skip = std::string(100, '0') + "01" + "aB" + "Cd"; // byte 50 bit 0: skip the prompt
  ASSERT_EQ(BuildPackage({"--header-fixed", skip}).exitCode, 0);
  EXPECT_NE(Tool({"inspect", package.string(), "--json"}).out.find("\"skipStartupPrompt\":true"),
            std::string::npos);
  // The rows below expect no package, so the one just built has to go first.
  std::filesystem::remove(package);
  // Each value is 106 characters long, so the length check lets it through and the digits
  // themselves are judged. Positions count from 1 and name the start of the pair: behind 50 zeros
  // the bad pair is at digit 51, behind 104 at digit 105.
  const std::pair<std::string, const char*> rows[] = {
      {" f+f-" + std::string(101, '0'), "' f' at digit 1 is not a hex byte"},
      {"0x" + std::string(104, '0'), "'0x' at digit 1"},
      {std::string(104, '0') + "-1", "'-1' at digit 105"},
      {std::string(50, '0') + " 1" + std::string(54, '0'), "' 1' at digit 51"},
      {std::string(104, '0') + "0g", "'0g'"},
  };
  for (const auto& [hex, hint] : rows) {
    SCOPED_TRACE(hex);
    ToolRun run = BuildPackage({"--header-fixed", hex});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(package));
  }
}

TEST_F(PkgtoolTest, RebuildingFromABuiltPackageCutsTheOldPackageOff) {
  ASSERT_EQ(BuildPackage().exitCode, 0);
  // Under the same file name, which the version information records.
  std::filesystem::create_directory(folder.Path() / "again");
  auto second = folder.Path() / "again" / package.filename();
  ASSERT_EQ(Tool({"build", "--stub", package.string(), "--engine", engine.string(), "--app-name",
                  "My App", "-o", second.string()})
                .exitCode,
            0);
  // Had the old package stayed part of the stub, the second file would be longer by it; equal
  // bytes show that just the loader was taken over.
  EXPECT_EQ(Read(second), Read(package));
}

TEST_F(PkgtoolTest, MessagesCompileAndDecompileRoundTrip) {
  auto source = folder.Write("m.txt", {});
  std::ofstream(source) << "# comment\n62=Caption\n113=Line one %1\\nLine two \\\\ \\x7F\n";
  auto binary = folder.Path() / "m.bin";
  auto back = folder.Path() / "back.txt";
  ASSERT_EQ(Tool({"messages", "compile", source.string(), "-o", binary.string()}).exitCode, 0);
  ASSERT_EQ(Tool({"messages", "decompile", binary.string(), "-o", back.string()}).exitCode, 0);
  std::vector<std::string> texts = pkgtool::Overlay(std::vector<std::string>(kMessageCount),
                                                    pkgtool::ParseMessagesSource(Read(back)));
  EXPECT_EQ(texts[62], "Caption");
  EXPECT_EQ(texts[113], "Line one %1\r\nLine two \\ \x7F");
  EXPECT_EQ(texts[85], DefaultMessageTexts()[85]); // not listed: the default kept
  EXPECT_EQ(texts[0], "");
  // --messages takes the compiled file as well as the text form.
  ASSERT_EQ(BuildPackage({"--messages", binary.string()}).exitCode, 0);
  EXPECT_NE(Tool({"inspect", package.string()}).out.find("message 62: \"Caption\""),
            std::string::npos);
}

TEST(MessagesSourceTest, ParsesEscapesAndRefusesBadLines) {
  // The literal is split behind the byte order mark because the 0 of "0=" would otherwise be read
  // as another digit of \xBF. 0 and 144 are the first and the last message number.
  std::vector<std::optional<std::string>> listed =
      pkgtool::ParseMessagesSource("\xEF\xBB\xBF"
                                   "0=a\\x41\r\n144=\n");
  EXPECT_EQ(listed[0], "aA"); // behind a byte order mark, and a Windows line end is not part of it
  EXPECT_EQ(listed[144], ""); // listed empty
  EXPECT_EQ(listed[1], std::nullopt);
  std::vector<std::string> texts =
      pkgtool::Overlay(std::vector<std::string>(kMessageCount), listed);
  // With "x" as the base, a message that FormatMessagesSource left out, an empty one for example,
  // would come back as "x". The texts are equal only if empty ones are listed too.
  EXPECT_EQ(pkgtool::Overlay(std::vector<std::string>(kMessageCount, "x"),
                             pkgtool::ParseMessagesSource(pkgtool::FormatMessagesSource(texts))),
            texts);
  // In order: a number past 144, no number, an unknown escape, a lone backslash at the end, a zero
  // byte, a message listed twice, a line without "=", and a second byte order mark, of which only
  // one is skipped.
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
  // The defaults exist twice, in this file and in the code, and this keeps them equal. The base is
  // empty, so a text missing from the file, or a file that cannot be opened, fails the comparison
  // and is not covered up by a default.
  EXPECT_EQ(pkgtool::Overlay(std::vector<std::string>(kMessageCount),
                             pkgtool::ParseMessagesSource(source)),
            DefaultMessageTexts());
}

} // namespace
} // namespace setup
