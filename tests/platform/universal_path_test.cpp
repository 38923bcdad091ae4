// The names handed to another logon session, over stand-ins for the system's answers about its
// drives: neither Wine nor a build machine has a network drive, and Wine's SUBST drives open no
// file, so each kind of drive is told here as Windows tells it (QueryDosDeviceW gives a SUBST
// drive's "\??\" target, a volume's device, a network drive's redirector). The Windows
// platform's tests show a real SUBST drive's target.
#include "platform/universal_path.h"

#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace setup {
namespace {

class FakeDrives final : public DriveSystem {
public:
  std::string DriveTarget(const std::string& drive) override {
    std::string upper = drive;
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    auto found = kTargets.find(upper);
    return found == kTargets.end() ? std::string() : found->second;
  }
  bool IsNetworkDrive(const std::string& root) override { return root == "Z:\\"; }
  std::string UncPath(const std::string& path) override {
    return R"(\\server\share)" + path.substr(2);
  }

private:
  const std::map<std::string, std::string> kTargets = {
      {"C:", R"(\Device\HarddiskVolume3)"},
      {"S:", R"(\??\C:\Users\me\work)"},
      {"R:", R"(\??\C:\)"},
      {"T:", R"(\??\D:\data\)"},
      {"U:", R"(\??\UNC\server\share\dir)"},
      {"Y:", R"(\??\Z:\sub)"},
      {"Z:", R"(\Device\LanmanRedirector\;Z:0000000000012345\server\share)"},
      {"L:", R"(\??\M:\)"},
      {"M:", R"(\??\L:\)"},
      {"V:", R"(\??\Volume{12345678-1234-1234-1234-123456789abc})"},
  };
};

TEST(UniversalPathTest, DrivesOfTheSessionBecomeWhatTheyStandFor) {
  FakeDrives drives;
  const struct {
    const char *path, *expected;
  } rows[] = {
      {R"(C:\setup\setup.exe)", R"(C:\setup\setup.exe)"}, // a volume: every session has it
      {R"(S:\setup.exe)", R"(C:\Users\me\work\setup.exe)"},
      {R"(s:\setup.exe)", R"(C:\Users\me\work\setup.exe)"},
      {R"(S:/a/setup.exe)", R"(C:\Users\me\work/a/setup.exe)"},
      {R"(S:\)", R"(C:\Users\me\work\)"},          // the drive's root, as a current folder
      {R"(R:\setup.exe)", R"(C:\setup.exe)"},      // a SUBST of a whole drive
      {R"(T:\setup.exe)", R"(D:\data\setup.exe)"}, // a target with its closing backslash
      {R"(U:\setup.exe)", R"(\\server\share\dir\setup.exe)"},
      {R"(Z:\setup.exe)", R"(\\server\share\setup.exe)"},
      {R"(Y:\setup.exe)", R"(\\server\share\sub\setup.exe)"}, // a SUBST of a network drive
      {R"(V:\setup.exe)", R"(V:\setup.exe)"},                 // a link to no folder
      {R"(Q:\setup.exe)", R"(Q:\setup.exe)"},                 // a drive that names nothing
      {R"(\\?\S:\setup.exe)", R"(\\?\C:\Users\me\work\setup.exe)"},
      {R"(\\?\Z:\setup.exe)", R"(\\?\UNC\server\share\setup.exe)"},
      {R"(\\?\U:\setup.exe)", R"(\\?\UNC\server\share\dir\setup.exe)"},
      {R"(\\?\C:\setup.exe)", R"(\\?\C:\setup.exe)"},
      {R"(\\?\UNC\server\share\setup.exe)", R"(\\?\UNC\server\share\setup.exe)"},
      {R"(\\server\share\setup.exe)", R"(\\server\share\setup.exe)"},
      {R"(\\.\S:\setup.exe)", R"(\\.\S:\setup.exe)"}, // a device path is taken as it is
      {R"(S:setup.exe)", R"(S:setup.exe)"},           // relative to the drive: no full path
      {"setup.exe", "setup.exe"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(UniversalPathOf(row.path, drives), row.expected);
  }
  // Drives that stand for each other end after a bounded number of steps, on one of them.
  std::string looped = UniversalPathOf(R"(L:\setup.exe)", drives);
  EXPECT_TRUE(looped == R"(L:\setup.exe)" || looped == R"(M:\setup.exe)") << looped;
}

} // namespace
} // namespace setup
