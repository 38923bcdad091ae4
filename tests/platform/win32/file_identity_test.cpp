// File identities (platform/win32/file_identity.cpp): the program's own image, the same file
// opened twice, a file put in its place, and the file id or file index the system answers.
#include "platform/win32/file_identity.h"
#include "platform/win32/held_path.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#include "win32_test_support.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace setup {
namespace {

using win32::Widen;

// Two opens of one file tell the same identity; another file put in its place does not.
// The program's own file is the one it was started from, proven by the mapping: a copy of it,
// byte for byte the same, or the program renamed away with another file put under its name, is
// not.
TEST(FileIdentityTest, OwnFileIsTheImageNotWhateverHasItsName) {
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<File> own = platform->OpenOwnFile(ModulePath());
  ASSERT_NE(own, nullptr);
  EXPECT_GT(own->Size(), 0);
  EXPECT_TRUE(SamePath(Widen(own->HeldPath()), ModulePath())) << own->HeldPath();
  own->Close();
  EXPECT_EQ(own->HeldPath(), "") << "held past its close";
  Scratch scratch;
  std::string copy = scratch.Path() + "\\copy.exe";
  CopyThisProgram(copy);
  EXPECT_EQ(platform->OpenOwnFile(copy), nullptr) << "a copy was taken for the program";
  EXPECT_TRUE(platform->Delete(copy));
}

// What the system's comparison of mapped files answers for two files that differ.
LONG NTAPI SaysNotTheSame(PVOID, PVOID) {
  return static_cast<LONG>(0xC00000D4); // STATUS_NOT_SAME_DEVICE
}

// The proof is the system's comparison: without it (a system that lacks it) nothing is proven,
// not even of the program's own file.
TEST(FileIdentityTest, OwnImageProofFailsClosedWithoutTheSystemsComparison) {
  win32::UniqueHandle own(CreateFileW(Widen(ModulePath()).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(own.Valid()) << GetLastError();
  EXPECT_TRUE(win32::IsThisProgramsImage(own.Get()));
  EXPECT_FALSE(win32::IsThisProgramsImage(own.Get(), nullptr))
      << "proven without the system's comparison";
  EXPECT_FALSE(win32::IsThisProgramsImage(own.Get(), SaysNotTheSame));
}

TEST(FileIdentityTest, SameFileSameIdentityReplacedFileAnother) {
  Scratch scratch;
  std::string path = scratch.Path() + "\\setup.exe", other = scratch.Path() + "\\other.exe";
  WriteFile(path, "package");
  WriteFile(other, "package");
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::optional<FileIdentity> first = platform->OpenRead(path)->Identity();
  std::optional<FileIdentity> again = platform->OpenRead(path)->Identity();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first, again);
  ASSERT_TRUE(MoveFileExW(Widen(other).c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_NE(platform->OpenRead(path)->Identity(), first);
  EXPECT_EQ(platform->UniversalPath(path), path); // not on a network drive: as it is
  EXPECT_TRUE(platform->Delete(path));
}

// The identity is the 128-bit file id where the system gives FILE_ID_INFO (Windows 8 on, and
// Wine), and the file index where it does not (Windows 7 answers ERROR_INVALID_PARAMETER); the
// stand-ins show each answer on a real handle.
TEST(FileIdentityTest, FileIdWhereTheSystemHasItFileIndexBefore) {
  Scratch scratch;
  std::string path = scratch.Path() + "\\setup.exe";
  WriteFile(path, "package");
  win32::UniqueHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.Valid());
  BY_HANDLE_FILE_INFORMATION information;
  ASSERT_TRUE(GetFileInformationByHandle(file.Get(), &information));
  const FileIdentity byIndex{information.dwVolumeSerialNumber,
                             static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 |
                                 information.nFileIndexLow};
  FILE_ID_INFO systemId{};
  if (GetFileInformationByHandleEx(file.Get(), FileIdInfo, &systemId, sizeof systemId)) {
    std::optional<FileIdentity> identity = win32::ReadFileIdentity(file.Get());
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->kind, FileIdentity::Kind::FileId);
    EXPECT_EQ(identity->volumeSerial, systemId.VolumeSerialNumber);
  } else {
    EXPECT_EQ(win32::ReadFileIdentity(file.Get()), byIndex);
  }

  auto realInformation = [](HANDLE handle, BY_HANDLE_FILE_INFORMATION& out) {
    return GetFileInformationByHandle(handle, &out) != FALSE;
  };
  auto noFileId = [](HANDLE, FILE_ID_INFO&) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  };
  // An id whose bytes all differ, so that each must land in its place.
  auto madeUpId = [](HANDLE, FILE_ID_INFO& out) {
    out.VolumeSerialNumber = 0x1122334455667788ull;
    for (int i = 0; i < 16; ++i)
      out.FileId.Identifier[i] = static_cast<BYTE>(0xA0 + i);
    return true;
  };
  const FileIdentity madeUp{0x1122334455667788ull, 0xA7A6A5A4A3A2A1A0ull, 0xAFAEADACABAAA9A8ull,
                            FileIdentity::Kind::FileId};
  const struct {
    const char* name;
    win32::IdentitySystem system;
    std::optional<FileIdentity> expected;
  } rows[] = {
      {"before Windows 8: the file index", {noFileId, realInformation}, byIndex},
      {"FILE_ID_INFO: its serial and all 16 bytes", {madeUpId, realInformation}, madeUp},
      {"neither answers",
       {noFileId, [](HANDLE, BY_HANDLE_FILE_INFORMATION&) { return false; }},
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(win32::ReadFileIdentity(file.Get(), row.system), row.expected);
  }
}

} // namespace
} // namespace setup
