// Drives that stand for a folder (platform/win32/universal_path.cpp): a SUBST drive made for real.
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#include "win32_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace setup {
namespace {

using win32::Narrow;
using win32::Widen;

// A SUBST drive made for real (DefineDosDeviceW, as SUBST does): the platform hands on the path
// in the folder the drive stands for, in the "\\?\" form too, and a path on a volume as it is.
// (Wine's SUBST drives open no file, but QueryDosDeviceW tells their targets as Windows does; the
// other kinds of drive are shown through the platform's stand-in in the host tests.)
TEST(UniversalPathTest, SubstDriveBecomesItsFolder) {
  Scratch scratch;
  wchar_t letter = 0;
  wchar_t target[1024];
  for (wchar_t candidate = L'Q'; candidate <= L'Y' && letter == 0; ++candidate) {
    std::wstring drive{candidate, L':'};
    if (QueryDosDeviceW(drive.c_str(), target, 1024) == 0)
      letter = candidate;
  }
  ASSERT_NE(letter, 0) << "no drive letter free";
  const std::wstring drive{letter, L':'};
  ASSERT_TRUE(DefineDosDeviceW(0, drive.c_str(), Widen(scratch.Path()).c_str())) << GetLastError();
  struct Undefine {
    std::wstring drive;
    ~Undefine() { DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr); }
  } undefine{drive};
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::string name = Narrow(drive);
  EXPECT_EQ(platform->UniversalPath(name + "\\setup.exe"), scratch.Path() + "\\setup.exe");
  EXPECT_EQ(platform->UniversalPath("\\\\?\\" + name + "\\setup.exe"),
            "\\\\?\\" + scratch.Path() + "\\setup.exe");
  EXPECT_EQ(platform->UniversalPath(scratch.Path()), scratch.Path()); // a drive of the volume's
}

} // namespace
} // namespace setup
