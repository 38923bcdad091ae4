// pkgtool engine-line: the line printed is the one the loader's own builder makes for the
// package's offsets, and it splits by the loader's rules into what the engine expects.
#include "pkgtool_fixture.h"
#include "process/command_line.h"
#include "process/engine_launch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace setup::test {
namespace {

using pe::Bytes;

class PkgtoolEngineLineTest : public PkgtoolFolderTest {
protected:
  void SetUp() override {
    PkgtoolFolderTest::SetUp();
    payload = folder.Write("payload.bin", Bytes(500, 0x77));
    ToolRun built = Tool(BuildArgs().AppName("Line App").Payload(payload));
    ASSERT_EQ(built.exitCode, 0) << built.err;
    nlohmann::json json = nlohmann::json::parse(Tool({"inspect", package.string(), "--json"}).out);
    messages = json["offsetTable"]["offsetMessages"];
    setupData = json["offsetTable"]["offsetSetupData"];
    payloadAt = json["offsetTable"]["offsetPayload"];
  }

  // The line the loader's builder makes for this package.
  std::string LoaderLine(const std::string& path, const std::string& tail,
                         const std::string& engineFile = "engine.exe") {
    return BuildEngineCommandLine(
        engineFile, BuildEngineParameters(path, messages, setupData, payloadAt, tail));
  }

  std::filesystem::path payload;
  std::int32_t messages = 0, setupData = 0, payloadAt = 0;
};

TEST_F(PkgtoolEngineLineTest, PrintsTheLoadersLineForEveryTail) {
  const std::string absolute = package.string(); // the folder's path is absolute already
  const std::string windows = "C:\\My Setup\\setup.exe";
  struct Row {
    const char* what;
    std::vector<std::string> arguments; // behind "engine-line PACKAGE"
    std::string expected;
  };
  const Row rows[] = {
      {"no tail: the line ends in the blank behind the payload's offset",
       {},
       LoaderLine(absolute, "")},
      {"a switch", {"/SP-"}, LoaderLine(absolute, "/SP-")},
      {"an argument with a blank, written in quotes",
       {"/DIR=C:\\Program Files\\X", "/SP-"},
       LoaderLine(absolute, "\"/DIR=C:\\Program Files\\X\" /SP-")},
      {"an empty argument, as a pair of quotes", {"a", "", "b"}, LoaderLine(absolute, "a \"\" b")},
      {"a raw tail: its leading blanks dropped, as the loader drops them, the rest kept",
       {"--tail", "  \t/SP- \"x y\"  "},
       LoaderLine(absolute, "/SP- \"x y\"  ")},
      {"the package's path as the engine sees it, with a blank: quoted",
       {"--package-path", windows, "/SP-"},
       "engine.exe /ZK2 \"C:\\My Setup\\setup.exe\" " + std::to_string(messages) + " " +
           std::to_string(setupData) + " " + std::to_string(payloadAt) + " /SP-"},
      {"another engine path",
       {"--engine", "D:\\debug\\my engine.exe", "--package-path", windows},
       LoaderLine(windows, "", "D:\\debug\\my engine.exe")},
      {"arguments that begin with -, behind --",
       {"--", "-x", "--y"},
       LoaderLine(absolute, "-x --y")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> arguments = {"engine-line", package.string()};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    ToolRun run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, row.expected + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// An engine that splits the line by the loader's rules gets the path, the offsets and the
// arguments back.
TEST_F(PkgtoolEngineLineTest, TheLineSplitsIntoWhatTheEngineExpects) {
  ToolRun run = Tool({"engine-line", package.string(), "--package-path", "C:\\A B\\setup.exe",
                      "/SP-", "/DIR=C:\\X Y"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string line = run.out.substr(0, run.out.size() - 1);
  std::vector<std::string> parameters;
  std::size_t at = 0;
  for (std::string p = NextParameter(line, at); !p.empty(); p = NextParameter(line, at))
    parameters.push_back(p);
  EXPECT_EQ(parameters,
            (std::vector<std::string>{"engine.exe", "/ZK2", "C:\\A B\\setup.exe",
                                      std::to_string(messages), std::to_string(setupData),
                                      std::to_string(payloadAt), "/SP-", "/DIR=C:\\X Y"}));
}

TEST_F(PkgtoolEngineLineTest, NoLineForAPackageTheLoaderRefuses) {
  std::string text = ReadText(package);
  Bytes cut(text.begin(), text.end() - 1);
  auto path = folder.Write("cut.exe", cut);
  ToolRun refused = Tool({"engine-line", path.string()});
  EXPECT_EQ(refused.exitCode, 4);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "pkgtool: " + path.string() +
                             ": the loader starts no engine for it: the offset table lies "
                             "outside the file\n");

  // A changed payload: the loader starts the engine all the same, so the line is printed.
  Bytes changed(text.begin(), text.end());
  changed[static_cast<std::size_t>(payloadAt)] ^= 1;
  path = folder.Write("changed.exe", changed);
  ToolRun warned = Tool({"engine-line", path.string()});
  EXPECT_EQ(warned.exitCode, 0);
  EXPECT_EQ(warned.out, LoaderLine(path.string(), "") + "\n");
  EXPECT_NE(warned.err.find("pkgtool: warning: " + path.string() + ": the payload is damaged ("),
            std::string::npos)
      << warned.err;

  ToolRun both = Tool({"engine-line", package.string(), "/SP-", "--tail", "/SP-"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_EQ(both.err, "pkgtool: give the tail as arguments or as --tail, not both\n");
}

} // namespace
} // namespace setup::test
