// pkgtool verify and inspect: what they say of sound, damaged and foreign files; every run a real
// process on real files.
#include "package_fixture.h"
#include "pkgtool_fixture.h"

#include <gtest/gtest.h>
#include <random>

namespace setup {
namespace {

using test::ToolRun;

class PkgtoolVerifyInspectTest : public test::PkgtoolFolderTest {};

TEST_F(PkgtoolVerifyInspectTest, BuildThenVerifyAndInspect) {
  ToolRun built = Build({"--skip-prompt", "--header-string", "3=third"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(Tool({"verify", package.string()}).exitCode, 0);

  ToolRun inspected = Tool({"inspect", package.string(), "--json"});
  EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
  for (const char* expected : {"\"accepted\":true", "\"skipStartupPrompt\":true", "\"My App\"",
                               "\"third\"", "\"62\":\"Error\"", "\"name\":\"engine Adler-32\""})
    EXPECT_NE(inspected.out.find(expected), std::string::npos) << expected;
  EXPECT_EQ(std::count(inspected.out.begin(), inspected.out.end(), '\n'), 1); // one object

  ToolRun text = Tool({"inspect", package.string()});
  EXPECT_NE(text.out.find("the loader accepts this package"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(package.string() + ".partial"));
}

TEST_F(PkgtoolVerifyInspectTest, DamagedAndForeignFilesAreReportedNotCrashedOn) {
  ASSERT_EQ(Build().exitCode, 0);
  std::string bytes = test::ReadText(package);
  std::mt19937 random(11);
  std::string noise(5000, '\0');
  for (char& c : noise)
    c = static_cast<char>(random());
  std::string flipped = bytes;
  flipped[flipped.size() - 200] ^= 0x10; // inside the setup data or the table's neighbours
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
    EXPECT_EQ(verified.exitCode, 4);
    EXPECT_EQ(std::count(verified.err.begin(), verified.err.end(), '\n'), 1) << verified.err;
    EXPECT_EQ(Tool({"inspect", file.string(), "--json"}).exitCode, 4);
  }
  EXPECT_EQ(Tool({"verify", (folder.Path() / "missing.exe").string()}).exitCode, 3);
}

} // namespace
} // namespace setup
