// pkgtool's help and version: what --help lists for each command, and --version; real processes.
#include "pkgtool_fixture.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

using test::ToolRun;

// Adds nothing to its base: Tool, Build and InspectJson come from there, and the name only groups
// the tests.
class PkgtoolHelpTest : public test::PkgtoolFolderTest {};

TEST_F(PkgtoolHelpTest, HelpListsCommandsOptionsAndExitCodes) {
  ToolRun top = Tool({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  // The meaning stands two spaces after its code in the table of exit codes, so a changed column
  // gap fails here too.
  for (const char* expected : {"build", "inspect", "verify", "messages", "Exit codes",
                               "4  the package is damaged", "--version"})
    EXPECT_NE(top.out.find(expected), std::string::npos) << expected;
  const std::pair<std::vector<std::string>, const char*> commands[] = {
      {{"build", "--help"}, "--codepage"}, {{"build", "--help"}, "--arch"},
      {{"inspect", "--help"}, "--json"},   {{"verify", "--help"}, "FILE"},
      {{"messages", "--help"}, "compile"}, {{"messages", "compile", "--help"}, "-o"},
  };
  // Words after the command's name still reach its help: `messages compile --help` has to list -o,
  // which belongs to the subcommand.
  for (const auto& [command, option] : commands) {
    SCOPED_TRACE(command[0] + " " + option);
    ToolRun run = Tool(command);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find(option), std::string::npos) << run.out;
  }
  ToolRun version = Tool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "pkgtool " SETUP_PROJECT_VERSION "\n");
  ASSERT_EQ(Build({"--version", "1.2.3.4"}).exitCode, 0); // build's own --version is untouched
  // The value arrives in the version resource, which shows that an option after `build` is taken
  // as build's own.
  EXPECT_EQ(InspectJson()["resources"]["versionInfo"]["fileVersion"], "1.2.3.4");
}

} // namespace
} // namespace setup
