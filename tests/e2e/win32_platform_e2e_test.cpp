// The Windows platform's own tests, a Windows program of their own (win32_platform_tests.exe),
// run here under Wine: each suite by itself, and the two tests that need Wine set up for them.
#include "loader_e2e_fixture.h"
#include "wine_session.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace setup {
namespace {

const std::filesystem::path kProgram = kBin / "win32_platform_tests.exe";

// A suite of the program, by the part of the platform it tests, and the filter it runs under.
struct Suite {
  const char* name;
  const char* filter;
};

// Every suite of the program but those run on their own below: the start by the short form,
// where Wine's trace tells its fault, and the test that needs SystemTemp to be a link.
const Suite kSuites[] = {
    {"EngineFilesTest", "EngineFilesTest.*"},
    {"EngineHoldTest", "EngineHoldTest.*"},
    {"EngineProcessTest", "EngineProcessTest.*"},
    {"EventLogTest", "EventLogTest.*"},
    {"FileIdentityTest", "FileIdentityTest.*"},
    {"HeldPathTest", "HeldPathTest.*"},
    {"PathTest", "PathTest.*"},
    {"PrivateFolderTest",
     "PrivateFolderTest.*:-PrivateFolderTest.SystemTempThatIsALinkIsPassedOver"},
    {"ProcessRightsTest", "ProcessRightsTest.*"},
    {"ProgramWaitTest", "ProgramWaitTest.*"},
    {"RemovalTest", "RemovalTest.*"},
    {"StationTest", "StationTest.*"},
    {"UniversalPathTest", "UniversalPathTest.*"},
    {"CodePageTest", "CodePageTest.*"},
    {"Sha256Test", "Sha256Test.*"},
};
void PrintTo(const Suite& suite, std::ostream* out) {
  *out << suite.filter;
}

const char* const kSuitesRunAlone[] = {"LongPathStartTest"};

// A share for the tests of network paths (Wine serves \\localhost\<share> for files, though not
// as the name of a running program, so the loader itself is not started from one); made once.
const std::string& Share() {
  static const std::string share = [] {
    std::filesystem::path shared = WineSession::Get().Scratch() / "shared";
    std::filesystem::create_directories(shared);
    return WineSession::Get().ShareOnLocalhost(shared, "scratch");
  }();
  return share;
}

// Each suite in a start of the program of its own, in the one Wine session of this program (a
// session costs seconds, a start a tenth of one): a failure names the suite, and so the part of
// the platform, and a suite that crashes the program takes no other with it.
class Win32PlatformSuiteUnderWineTest : public ::testing::TestWithParam<Suite> {};

TEST_P(Win32PlatformSuiteUnderWineTest, Passes) {
  ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
  ASSERT_FALSE(Share().empty());
  WineRun run = WineSession::Get().Run(
      kProgram, {std::string("--gtest_filter=") + GetParam().filter}, {},
      {{"WINEDEBUG", "-all"}, {"SETUP_TEST_SHARE", Share()}}, std::chrono::seconds(300));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(run.log.find("[  PASSED  ]"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("[==========] 0 tests"), std::string::npos)
      << GetParam().name << " has no tests in the program";
}

INSTANTIATE_TEST_SUITE_P(BySuite, Win32PlatformSuiteUnderWineTest, ::testing::ValuesIn(kSuites),
                         [](const ::testing::TestParamInfo<Suite>& suite) {
                           return std::string(suite.param.name);
                         });

// The suites the program lists are those run here: a suite added without a line above would go
// unrun, and one renamed would run nothing.
TEST(Win32PlatformUnderWineTest, EverySuiteOfTheProgramIsRun) {
  ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
  WineRun run = WineSession::Get().Run(kProgram, {"--gtest_list_tests"}, {},
                                       {{"WINEDEBUG", "-all"}}, std::chrono::seconds(60));
  ASSERT_EQ(run.exitCode, 0) << run.log;
  std::set<std::string> listed;
  std::istringstream lines(run.log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty() && line.back() == '.' && line.find(' ') == std::string::npos)
      listed.insert(line.substr(0, line.size() - 1));
  }
  std::set<std::string> runHere(std::begin(kSuitesRunAlone), std::end(kSuitesRunAlone));
  for (const Suite& suite : kSuites)
    runHere.insert(suite.name);
  EXPECT_EQ(listed, runHere) << run.log;
}

// A SystemTemp that is a link, as a junction would be on Windows: Wine shows a Unix symbolic link
// as a reparse point, so one is put in the Windows folder for the one test that looks at it.
TEST(Win32PlatformUnderWineTest, SystemTempThatIsALinkIsPassedOver) {
  ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
  std::filesystem::path target = WineSession::Get().Scratch() / "systemtemp-target";
  std::filesystem::create_directories(target);
  std::filesystem::path link = WineSession::Get().DriveC() / "windows" / "SystemTemp";
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)))
      << link << ": Wine has none of its own";
  std::filesystem::create_directory_symlink(target, link);
  struct Remove {
    std::filesystem::path path;
    ~Remove() { std::filesystem::remove(path); }
  } remove{link};
  WineRun run = WineSession::Get().Run(
      kProgram, {"--gtest_filter=PrivateFolderTest.SystemTempThatIsALinkIsPassedOver"}, {},
      {{"WINEDEBUG", "-all"}, {"SETUP_TEST_SYSTEMTEMP_LINK", test::WindowsPath(target)}},
      std::chrono::seconds(120));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(run.log.find("[  PASSED  ] 1 test."), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("SKIPPED"), std::string::npos) << run.log;
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

// The platform's start of an engine past MAX_PATH by its short form, with Wine's process trace:
// it passes, or it failed where Wine asked for a mangled image name (WineMangledImage), which is
// Wine's fault and skipped as such; any other failure is the platform's.
TEST(Win32PlatformUnderWineTest, StartByTheShortFormPassesOrWineMangledIt) {
  ASSERT_TRUE(WineSession::Get().Ready()) << WineSession::Get().Failure();
  WineRun run = WineSession::Get().Run(kProgram, {"--gtest_filter=LongPathStartTest.*"}, {},
                                       {{"WINEDEBUG", "+process"}}, std::chrono::seconds(120));
  EXPECT_FALSE(run.timedOut);
  ASSERT_NE(run.log.find("[==========] 1 test"), std::string::npos) << "the test did not run";
  if (run.exitCode != 0) {
    std::string image = WineMangledImage(run.log);
    if (!image.empty())
      GTEST_SKIP() << "Wine asked NtCreateUserProcess for the mangled image name " << image;
  }
  EXPECT_EQ(run.exitCode, 0) << run.log.substr(run.log.find("[==========]"));
}

} // namespace
} // namespace setup
