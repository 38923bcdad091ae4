// pkgtool build: the options it takes and the inputs it refuses, each with a hint; every run a
// real process on real files.
#include "package_fixture.h"
#include "pkgtool_fixture.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

using test::ToolRun;

class PkgtoolBuildTest : public test::PkgtoolFolderTest {};

TEST_F(PkgtoolBuildTest, RefusesInputsThatDoNotFitWithAHint) {
  Bytes used = test::FakeStub();
  used[0x31] = 7; // something of the stub's own in the marker area
  auto usedStub = folder.Write("used.exe", used);
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* hint;
  } rows[] = {
      {"marker area in use", BuildArgs().Stub(usedStub).AppName("A"), "0x30 to 0x3B"},
      {"output is an input", BuildArgs().AppName("A").Output(engine),
       "is the same file as --engine"},
      {"app name too long", BuildArgs().AppName(std::string(256, 'a')), "--app-name"},
      {"header string out of range", BuildArgs().AppName("A").With({"--header-string", "1=x"}),
       "N from 2 to 7"},
      {"fixed part of the wrong size", BuildArgs().AppName("A").With({"--header-fixed", "00ff"}),
       "106 hex digits"},
      {"missing option", test::BuildCommand().Stub(stub), "--engine is required"},
      {"unknown option", BuildArgs().AppName("A").With({"--frobnicate"}), "--frobnicate"},
      {"unknown command", {"frobnicate"}, "unknown command"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun run = Tool(row.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(row.hint), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_EQ(Tool(BuildArgs().Stub(folder.Path() / "none").AppName("A")).exitCode, 3);
}

// The header's fixed bytes are hex digits, two a byte, in either case; nothing a number parser
// would skip or take (blanks, signs, "0x") is a digit.
TEST_F(PkgtoolBuildTest, HeaderFixedTakesHexDigitsOnly) {
  std::string skip = std::string(100, '0') + "01" + "aB" + "Cd"; // byte 50 bit 0: skip the prompt
  ASSERT_EQ(Build({"--header-fixed", skip}).exitCode, 0);
  EXPECT_NE(Tool({"inspect", package.string(), "--json"}).out.find("\"skipStartupPrompt\":true"),
            std::string::npos);
  std::filesystem::remove(package);
  const std::pair<std::string, const char*> rows[] = {
      {" f+f-" + std::string(101, '0'), "' f' at digit 1 is not a hex byte"},
      {"0x" + std::string(104, '0'), "'0x' at digit 1"},
      {std::string(104, '0') + "-1", "'-1' at digit 105"},
      {std::string(50, '0') + " 1" + std::string(54, '0'), "' 1' at digit 51"},
      {std::string(104, '0') + "0g", "'0g'"},
  };
  for (const auto& [hex, hint] : rows) {
    SCOPED_TRACE(hex);
    ToolRun run = Build({"--header-fixed", hex});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(package));
  }
}

TEST_F(PkgtoolBuildTest, RebuildingFromABuiltPackageCutsTheOldPackageOff) {
  ASSERT_EQ(Build().exitCode, 0);
  // Under the same file name, which the version information records.
  std::filesystem::create_directory(folder.Path() / "again");
  auto second = folder.Path() / "again" / package.filename();
  ASSERT_EQ(Tool(BuildArgs().Stub(package).Output(second)).exitCode, 0);
  EXPECT_EQ(test::ReadText(second), test::ReadText(package));
}

} // namespace
} // namespace setup
