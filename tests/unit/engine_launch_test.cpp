// The engine command line.
#include "process/engine_launch.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(EngineLaunchTest, ParametersOfTheWorkedExample) {
  std::string parameters = BuildEngineParameters("C:\\SETUP.EXE", 1314688, 1317632, 43498, "/SP-");
  EXPECT_EQ(parameters, "/ZK2 C:\\SETUP.EXE 1314688 1317632 43498 /SP-");
  // The fixed text "/ZK2 ", the 12-character path and the three offsets with their blanks take 40
  // characters; the tail adds 4.
  EXPECT_EQ(parameters.size(), 44u);
  std::string commandLine = BuildEngineCommandLine("C:\\TEMP\\~INS1234.TMP", parameters);
  EXPECT_EQ(commandLine, "C:\\TEMP\\~INS1234.TMP /ZK2 C:\\SETUP.EXE 1314688 1317632 43498 /SP-");
  // 20 for the engine path, one blank, then the 44 of the parameters.
  EXPECT_EQ(commandLine.size(), 65u);
}

TEST(EngineLaunchTest, EmptyTailLeavesTheTrailingBlank) {
  // The blank after the last offset is written even when no tail follows it.
  EXPECT_EQ(BuildEngineParameters("C:\\SETUP.EXE", 1314688, 1317632, 43498, ""),
            "/ZK2 C:\\SETUP.EXE 1314688 1317632 43498 ");
}

TEST(EngineLaunchTest, TailAndNegativeOffsetsPassUnchanged) {
  // Quotes already in the tail are neither escaped nor doubled.
  EXPECT_EQ(BuildEngineParameters("A.EXE", 1, 2, -3, "\"a b\" /SP-"),
            "/ZK2 A.EXE 1 2 -3 \"a b\" /SP-");
}

TEST(EngineLaunchTest, PathsWithSeparatorsAreQuoted) {
  EXPECT_EQ(BuildEngineParameters("C:\\My Setup\\setup.exe", 1, 2, 3, "x"),
            "/ZK2 \"C:\\My Setup\\setup.exe\" 1 2 3 x");
  EXPECT_EQ(BuildEngineCommandLine("C:\\Users\\A B\\Temp\\INS1.tmp", "/ZK2"),
            "\"C:\\Users\\A B\\Temp\\INS1.tmp\" /ZK2");
  // A tab counts as a separator too, so it forces the quotes just as a blank does.
  EXPECT_EQ(EngineCommandLinePath("C:\\a\tb"), "\"C:\\a\tb\"");
  EXPECT_EQ(EngineCommandLinePath("C:\\plain"), "C:\\plain");
}

TEST(EngineLaunchTest, LongTextsAreCutAt255) {
  std::string parameters = BuildEngineParameters("C:\\X.EXE", 1, 2, 3, std::string(300, 't'));
  EXPECT_EQ(parameters.size(), 255u);
  // These 19 characters and a blank leave room for 235 of the 300 tail characters.
  EXPECT_EQ(parameters.substr(0, 19), "/ZK2 C:\\X.EXE 1 2 3");
  std::string longPath(250, 'p');
  // "/ZK2 " and the path fill all 255, so the offsets are lost entirely.
  EXPECT_EQ(BuildEngineParameters(longPath, 1, 2, 3, ""), ("/ZK2 " + longPath).substr(0, 255));
  // The joined line is cut again: 200 + 1 + 255 would be 456.
  EXPECT_EQ(BuildEngineCommandLine(std::string(200, 'e'), parameters).size(), 255u);
}

} // namespace
} // namespace setup
