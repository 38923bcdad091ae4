// The engine command line and the form of the paths in it.
#include "process/engine_launch.h"

#include "errors/exception.h"
#include "process/elevation.h"
#include "test_platform.h"

#include <cctype>
#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(EngineLaunchTest, ParametersOfTheWorkedExample) {
  std::string parameters = BuildEngineParameters("C:\\SETUP.EXE", 1314688, 1317632, 43498, "/SP-");
  EXPECT_EQ(parameters, "/ZK2 C:\\SETUP.EXE 1314688 1317632 43498 /SP-");
  std::string commandLine = BuildEngineCommandLine("C:\\TEMP\\~INS1234.TMP", parameters);
  EXPECT_EQ(commandLine, "C:\\TEMP\\~INS1234.TMP /ZK2 C:\\SETUP.EXE 1314688 1317632 43498 /SP-");
}

TEST(EngineLaunchTest, EmptyTailLeavesTheTrailingBlank) {
  EXPECT_EQ(BuildEngineParameters("C:\\SETUP.EXE", 1314688, 1317632, 43498, ""),
            "/ZK2 C:\\SETUP.EXE 1314688 1317632 43498 ");
}

TEST(EngineLaunchTest, TailAndNegativeOffsetsPassUnchanged) {
  EXPECT_EQ(BuildEngineParameters("A.EXE", 1, 2, -3, "\"a b\" /SP-"),
            "/ZK2 A.EXE 1 2 -3 \"a b\" /SP-");
}

TEST(EngineLaunchTest, PathsWithSeparatorsAreQuoted) {
  EXPECT_EQ(BuildEngineParameters("C:\\My Setup\\setup.exe", 1, 2, 3, "x"),
            "/ZK2 \"C:\\My Setup\\setup.exe\" 1 2 3 x");
  EXPECT_EQ(BuildEngineCommandLine("C:\\Users\\A B\\Temp\\INS1.tmp", "/ZK2"),
            "\"C:\\Users\\A B\\Temp\\INS1.tmp\" /ZK2");
  EXPECT_EQ(EngineCommandLinePath("C:\\a\tb"), "\"C:\\a\tb\"");
  EXPECT_EQ(EngineCommandLinePath("C:\\plain"), "C:\\plain");
}

// Nothing is cut: a long package path and a long tail arrive whole.
TEST(EngineLaunchTest, LongPathsAndTailsArriveWhole) {
  std::string longPath = "C:\\" + std::string(300, 'p') + "\\setup.exe";
  std::string tail = "/DIR=\"C:\\" + std::string(2000, 't') + "\"";
  std::string parameters = BuildEngineParameters(longPath, 1, 2, 3, tail);
  EXPECT_EQ(parameters, "/ZK2 " + longPath + " 1 2 3 " + tail);
  std::string engine = "C:\\Temp\\" + std::string(300, 'e') + "\\INS1.tmp";
  EXPECT_EQ(BuildEngineCommandLine(engine, parameters), engine + " " + parameters);
}

// Which form of a path an engine reading the ANSI code page gets (this double's code page is
// Latin-1): the path where it fits, else a short form that fits, else the path.
TEST(EngineLaunchTest, PathForAnEngineThatReadsTheAnsiCodePage) {
  test::TempFolder folder;
  test::TestPlatform platform(folder.Path());
  const std::string latin = "C:\\Caf\xC3\xA9\\setup.exe";            // é is in the code page
  const std::string cyrillic = "C:\\\xD0\x97\xD0\xB0\\setup.exe";    // З is not
  const std::string cjk = "C:\\\xE4\xB8\x8B\xE8\xBD\xBD\\setup.exe"; // nor 下
  const std::string astral = "C:\\\xF0\x9F\x93\xA6\\setup.exe";      // outside the BMP
  platform.shortPaths[cyrillic] = "C:\\ZA~1\\setup.exe";
  platform.shortPaths[astral] = astral; // a volume without short names gives the path back
  platform.shortPaths[latin] = "C:\\CAFE~1\\setup.exe";
  struct Row {
    const char* name;
    std::string path, written;
  } rows[] = {
      {"representable, kept even with a short form", latin, latin},
      {"short form", cyrillic, "C:\\ZA~1\\setup.exe"},
      {"no short form", cjk, cjk},
      {"short form not representable either", astral, astral},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PathForEngine(platform, row.path), row.written);
  }
}

// Paths from the length at which no program can be started by them are started by their short
// form, in the command line too; without a short form that fits nothing is started.
TEST(EngineLaunchTest, EngineOnAPathTooLongToStartIsStartedByItsShortForm) {
  test::TempFolder folder;
  test::TestPlatform platform(folder.Path());
  const std::string atLimit = "C:\\" + std::string(kMaxStartPathUnits - 3, 'e');
  const std::string belowLimit = atLimit.substr(1);
  const std::string shortForm = "C:\\EEEEEE~1\\INS1234.tmp";
  platform.shortPaths[atLimit] = shortForm;
  platform.shortPaths[belowLimit] = shortForm;
  platform.shortPaths[atLimit + "x"] = atLimit; // a volume without short names
  struct Row {
    const char* name;
    std::string path, started; // empty: not started
  } rows[] = {
      {"one unit below the limit: as it is", belowLimit, belowLimit},
      {"at the limit: the short form", atLimit, shortForm},
      {"no short form", atLimit + "y", ""},
      {"a short form as long as the path", atLimit + "x", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform.engineStarts.clear();
    if (row.started.empty()) {
      EXPECT_THROW(RunEngine(platform, row.path, "/ZK2", nullptr), Exception);
      EXPECT_TRUE(platform.engineStarts.empty());
      continue;
    }
    ProgramRun run = RunEngine(platform, row.path, "/ZK2", nullptr);
    EXPECT_EQ(run.outcome, StartOutcome::Ended);
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(platform.engineStarts.size(), 1u);
    EXPECT_EQ(platform.engineStarts[0].application, row.started);
    EXPECT_EQ(platform.engineStarts[0].commandLine, row.started + " /ZK2");
  }
}

// The sign carries either kind of identity: a file index in 8 and 16 digits, a 128-bit file id
// with its 64-bit volume serial in 16 and 32.
TEST(ElevationSignTest, CarriesTheIdentityAndLeavesTheTailAsItWas) {
  const FileIdentity index{0x1A2B3C4D, 0x0000000100000ABCull};
  const FileIdentity id{0x0123456789ABCDEFull, 0x0000000100000ABCull, 0xFEDCBA9876543210ull,
                        FileIdentity::Kind::FileId};
  EXPECT_EQ(ElevationSign(index), "/ELEVATED=1A2B3C4D-0000000100000ABC");
  EXPECT_EQ(ElevationSign(id), "/ELEVATED=0123456789ABCDEF-FEDCBA98765432100000000100000ABC");
  for (const FileIdentity& identity : {index, id}) {
    const std::string sign = ElevationSign(identity);
    SCOPED_TRACE(sign);
    std::string lower = sign;
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower.replace(0, 10, "/ELEVATED=");
    std::string noDash = sign;
    noDash[noDash.find('-')] = '+';
    // The dash one digit to the left: the right length, the wrong split.
    std::string shifted = sign;
    std::size_t dash = shifted.find('-');
    std::swap(shifted[dash], shifted[dash - 1]);
    struct Row {
      const char* name;
      std::string tail;
      bool isSign;
      std::string left; // the tail afterwards
    } rows[] = {
        {"sign and tail", sign + " \"a b\" /x ", true, "\"a b\" /x "},
        {"only the one blank goes", sign + "  two", true, " two"},
        {"sign alone", sign, true, ""},
        {"sign and its blank", sign + " ", true, ""},
        {"glued to more text", sign + "x", false, sign + "x"},
        {"a tab is not the blank", sign + "\tx", false, sign + "\tx"},
        {"not first", "/x " + sign, false, "/x " + sign},
        {"lower-case digits", lower, false, lower},
        {"a digit short", sign.substr(0, sign.size() - 1), false, sign.substr(0, sign.size() - 1)},
        {"no dash", noDash, false, noDash},
        {"dash in the wrong place", shifted, false, shifted},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      std::string tail = row.tail;
      std::optional<FileIdentity> taken = TakeElevationSign(tail);
      EXPECT_EQ(taken.has_value(), row.isSign);
      if (taken) {
        EXPECT_EQ(*taken, identity);
      }
      EXPECT_EQ(tail, row.left);
    }
  }
  // The widest numbers of each kind come back whole, and the kinds stay apart.
  const FileIdentity widest[] = {{0xFFFFFFFF, ~0ull},
                                 {~0ull, ~0ull, ~0ull, FileIdentity::Kind::FileId}};
  for (const FileIdentity& identity : widest) {
    std::string sign = ElevationSign(identity);
    EXPECT_EQ(TakeElevationSign(sign), identity);
  }
  FileIdentity sameNumbersOtherKind = index;
  sameNumbersOtherKind.kind = FileIdentity::Kind::FileId;
  std::string sign = ElevationSign(sameNumbersOtherKind);
  EXPECT_NE(TakeElevationSign(sign), index);
}

} // namespace
} // namespace setup
