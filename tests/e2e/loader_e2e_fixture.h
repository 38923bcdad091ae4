// What the end-to-end tests of the real loader.exe under Wine share: the Windows build's folder,
// the texts and box styles the packages of the tests use, and the fixture that writes a package,
// runs it and checks what the run left.
#pragma once

#include "package_fixture.h"
#include "wine_session.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace setup {

using test::WineBox;
using test::WineRun;
using test::WineSession;

inline const std::filesystem::path kBin = test::WindowsBin();
inline constexpr unsigned kIconError = 0x10;
inline constexpr unsigned kYesNoQuestion = 0x24;
inline const std::string kCaption = "Test error caption";
inline const std::string kCorrupt110 = "Test: the package is damaged!";

Bytes ReadBytes(const std::filesystem::path& path);

// The image name Wine asked NtCreateUserProcess for when it was asked to start the engine file
// (an INS*.tmp) by a name that ends otherwise, as its process trace (WINEDEBUG=+process) shows
// both: Wine 8 mangles the image name of a program started by the short form of a path past
// MAX_PATH (always from a 32-bit process, from a 64-bit one as its stack happens to lie). Empty
// when every start of an engine file asked for the program it was given.
std::string WineMangledImage(const std::string& log);

// The first 16 bytes of the payload, as the test engine logs them, of the package the loader
// checks (0x5A bytes); another package of the races has 0xA5 there.
std::string CheckedPayload();

class LoaderE2ETest : public ::testing::Test {
protected:
  static void SetUpTestSuite();

  void SetUp() override;

  static WineSession& session() { return WineSession::Get(); }

  // Writes the package into a folder of its own and runs it; with `onHiddenStation`, through
  // the launcher, on a window station that is not visible, with `errorFile` (when not empty) as
  // its standard error.
  WineRun Run(const BuiltPackage& package, const std::vector<std::string>& arguments = {},
              const std::vector<std::string>& keys = {}, const std::string& folder = "pkg",
              std::map<std::string, std::string> environment = {});

  // The elevation sign for the file at `path`, as the Windows side sees the file: from the
  // Windows platform's own test program.
  static std::string SignOf(const std::filesystem::path& path);

  // The system's own temporary folder (%SystemRoot%\Temp: Wine has no SystemTemp), where an
  // elevated loader makes its folder.
  static std::filesystem::path SystemTemp() { return session().DriveC() / "windows" / "temp"; }
  static std::string SystemTempName() { return "C:\\windows\\temp"; }
  static std::string UserTempName() {
    return "C:\\users\\" + session().TempFolder().parent_path().filename().string() + "\\Temp";
  }

  // The loader holds its package from its first open to the engine's end so that nobody may
  // write, rename or delete it; the engine still reads it, with read sharing.
  static void ExpectPackageHeldForReading(std::map<std::string, std::string>& log,
                                          bool ansiToo = false) {
    EXPECT_EQ(log["package_free"], "0") << "the loader let go of its package";
    EXPECT_EQ(log["package_read"], "1") << "the engine cannot read its package";
    if (ansiToo) {
      EXPECT_EQ(log["package_free_a"], "0") << log["command_line_a"];
      EXPECT_EQ(log["package_read_a"], "1") << log["command_line_a"];
    }
  }

  // Neither the engine file nor its private folder is left in `temp`.
  static bool NoTempFilesLeft(const std::filesystem::path& temp);

  // The engine ran from a folder of its own, <temp>\INS<32 hex digits>\INS*.tmp.
  static void ExpectPrivateFolder(const std::string& module, const std::string& temp);

  void ExpectOneErrorBox(const WineRun& run, const std::string& text,
                         std::optional<std::string> caption);

  std::string ExpectedTail(const BuiltPackage& package, const std::string& tail);

  // A folder of `length` characters (as Windows writes it) under this test's scratch folder,
  // made on the host and set as the user's TEMP and TMP until the test ends.
  std::filesystem::path LongTempFolder(std::size_t length);

  struct RestoreTemp {
    ~RestoreTemp() {
      WineSession::Get().DeleteUserVariable("TEMP");
      WineSession::Get().DeleteUserVariable("TMP");
    }
  };

  test::FixtureOptions defaults;
  std::string name;
  std::filesystem::path engineLog, packagePath;
  bool onHiddenStation = false;
  std::filesystem::path errorFile;
  // Run through the launcher with the limited linked token (Wine runs every process elevated
  // otherwise), as a user without administrator rights starts the package.
  bool unelevated = false;
  std::filesystem::path currentFolder; // the loader's current folder (empty: the test's own)
};

} // namespace setup
