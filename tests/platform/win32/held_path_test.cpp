// The package's path held from its first open (platform/win32/held_path.cpp): every folder of
// the path held until let go, and the path proven once they are.
#include "platform/win32/held_path.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "win32_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <ntsecapi.h>
#include <string>
#include <vector>

namespace setup {
namespace {

using win32::Narrow;
using win32::Widen;

// The final paths the test's folder system answers, in order, before the system's own.
std::vector<std::wstring> gFinalAnswers;

std::wstring ScriptedFinalPath(HANDLE handle) {
  if (gFinalAnswers.empty())
    return win32::FinalPath(handle);
  std::wstring answer = gFinalAnswers.front();
  gFinalAnswers.erase(gFinalAnswers.begin());
  return answer;
}

// A file in a folder of its own in a scratch folder, open as the loader opens its package.
struct HeldPathFixture {
  Scratch scratch;
  std::string folder = scratch.Path() + "\\now", file = folder + "\\setup.exe";
  win32::UniqueHandle opened;

  HeldPathFixture() {
    EXPECT_TRUE(CreateDirectoryW(Widen(folder).c_str(), nullptr));
    WriteFile(file, "package");
    opened = win32::UniqueHandle(CreateFileW(Widen(file).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(opened.Valid());
  }
  ~HeldPathFixture() {
    opened.Reset();
    DeleteFileW(Widen(file).c_str());
    RemoveDirectoryW(Widen(folder).c_str());
  }
  win32::PathHold Hold(win32::HeldPath& held, const std::string& openedAs = {}) {
    win32::FolderSystem system = win32::TheFolderSystem();
    system.finalPath = ScriptedFinalPath;
    return win32::HoldPathOf(opened.Get(), win32::SystemPath(openedAs.empty() ? file : openedAs),
                             system, held);
  }
  static bool Renames(const std::string& from) {
    bool renamed = MoveFileExW(Widen(from).c_str(), Widen(from + ".moved").c_str(), 0) != FALSE;
    DWORD error = GetLastError();
    if (renamed)
      MoveFileExW(Widen(from + ".moved").c_str(), Widen(from).c_str(), 0);
    SetLastError(error);
    return renamed;
  }
};

// The path of the open file is held from the root down: no folder of it can be renamed while it
// is held, each can once it is let go, and others still write into them (and hold them too)
// meanwhile. A folder that
// another program has open for deleting cannot be held: refused, with the system's reason.
TEST(HeldPathTest, EveryFolderOfThePathIsHeldUntilLetGo) {
  HeldPathFixture fixture;
  {
    win32::HeldPath held;
    ASSERT_EQ(fixture.Hold(held), win32::PathHold::Held) << GetLastError();
    EXPECT_TRUE(SamePath(held.path, fixture.file)) << Narrow(held.path);
    // The elevated copy holds the path the first copy holds.
    win32::HeldPath again;
    EXPECT_EQ(fixture.Hold(again), win32::PathHold::Held) << "a second hold: " << GetLastError();
    for (const std::string& folder : {fixture.folder, fixture.scratch.Path()}) {
      EXPECT_FALSE(HeldPathFixture::Renames(folder)) << folder << " was renamed while held";
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << folder;
    }
    WriteFile(fixture.folder + "\\beside.txt", "written beside");
    EXPECT_TRUE(DeleteFileW(Widen(fixture.folder + "\\beside.txt").c_str()));
  }
  fixture.opened.Reset();
  EXPECT_TRUE(HeldPathFixture::Renames(fixture.folder)) << "still held: " << GetLastError();
  fixture.opened =
      win32::UniqueHandle(CreateFileW(Widen(fixture.file).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr));

  win32::UniqueHandle deleting(CreateFileW(
      Widen(fixture.folder).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(deleting.Valid());
  win32::HeldPath held;
  EXPECT_EQ(fixture.Hold(held), win32::PathHold::Refused);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(held.folders.empty());
}

// A package in a volume's root (a stick's, a disc's) has no folder but the root to hold.
TEST(HeldPathTest, FileInAVolumesRootIsHeldToo) {
  unsigned char bytes[8];
  ASSERT_TRUE(RtlGenRandom(bytes, sizeof bytes));
  std::string file = "C:\\held-root-";
  for (unsigned char byte : bytes)
    file += "0123456789abcdef"[byte & 0x0F];
  file += ".exe";
  win32::UniqueHandle written(CreateFileW(Widen(file).c_str(), GENERIC_WRITE | GENERIC_READ,
                                          FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!written.Valid())
    GTEST_SKIP() << "no file can be made in C:\\ here (error " << GetLastError() << ")";
  win32::HeldPath held;
  EXPECT_EQ(
      win32::HoldPathOf(written.Get(), win32::SystemPath(file), win32::TheFolderSystem(), held),
      win32::PathHold::Held)
      << GetLastError();
  EXPECT_TRUE(SamePath(held.path, file)) << Narrow(held.path);
  EXPECT_EQ(held.folders.size(), 1u);
}

// The proof, through the final paths the system answers: a path answered before a rename (the
// file's folder renamed and another put under its name) is not the file's once the folders are
// held, nor is a path the file no longer resolves to after the holds. Without a final path, the
// name the file was opened by serves on a drive that is its volume's root, and on a SUBST drive
// (whose folder nothing here holds) does not.
TEST(HeldPathTest, PathIsProvenOnceItsFoldersAreHeld) {
  HeldPathFixture fixture;
  std::string was = fixture.scratch.Path() + "\\was";
  ASSERT_TRUE(CreateDirectoryW(Widen(was).c_str(), nullptr));
  WriteFile(was + "\\setup.exe", "another package");
  std::wstring real = win32::FinalPath(fixture.opened.Get());
  ASSERT_FALSE(real.empty());
  std::wstring before =
      real.substr(0, real.rfind(L'\\', real.rfind(L'\\') - 1)) + L"\\was\\setup.exe";
  const struct {
    const char* name;
    std::vector<std::wstring> answers;
    win32::PathHold outcome;
  } rows[] = {
      {"answered before a rename", {before}, win32::PathHold::NotProven},
      {"resolves otherwise after the holds", {real, before}, win32::PathHold::NotProven},
      {"as the system resolves it", {}, win32::PathHold::Held},
      {"no final path: the name it was opened by", {L""}, win32::PathHold::Held},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    gFinalAnswers = row.answers;
    win32::HeldPath held;
    EXPECT_EQ(fixture.Hold(held), row.outcome) << GetLastError();
    EXPECT_EQ(held.folders.empty(), row.outcome != win32::PathHold::Held);
  }

  // A SUBST drive's root is a folder below its volume's root (Wine opens nothing through such a
  // drive, so its answer comes from the folder system here).
  win32::FolderSystem system = win32::TheFolderSystem();
  system.finalPath = [](HANDLE) { return std::wstring(); };
  system.volumePath = [](HANDLE) { return std::wstring(L"\\the\\folder\\it\\stands\\for"); };
  win32::HeldPath held;
  EXPECT_EQ(win32::HoldPathOf(fixture.opened.Get(), win32::SystemPath(fixture.file), system, held),
            win32::PathHold::NotProven);
  gFinalAnswers.clear();
  DeleteFileW(Widen(was + "\\setup.exe").c_str());
  RemoveDirectoryW(Widen(was).c_str());
}

} // namespace
} // namespace setup
