// The Windows platform itself (platform/win32/win32_platform.cpp): removals that outlast a busy
// file, the engine held from its writing to its start, and paths outside the ANSI code page or
// past 260 characters.
#include "platform/exact_conversion.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#include "process/engine_files.h"
#include "process/engine_launch.h"
#include "win32_test_support.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace setup {
namespace {

using win32::Narrow;
using win32::Widen;

// Writes a file at `path` and opens it shared with nobody, as a virus scanner looking at a fresh
// program does: until the handle is closed the file cannot be deleted.
HANDLE WriteAndHold(const std::string& path) {
  WriteFile(path, "engine");
  return CreateFileW(Widen(path).c_str(), GENERIC_READ, /*share=*/0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD WINAPI CloseAfterAMoment(void* file) {
  Sleep(400);
  CloseHandle(static_cast<HANDLE>(file));
  return 0;
}

// A scanner that holds the fresh file for a moment: the removal waits it out.
TEST(RemovalTest, DeleteOutlastsAFileHeldOpenForAMoment) {
  Scratch scratch;
  std::string path = scratch.Path() + "\\held.tmp";
  HANDLE held = WriteAndHold(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  ASSERT_FALSE(platform->Delete(path)) << "the held file went at once: nothing to wait out";
  // A thread of its own lets the file go while the removal is waiting.
  HANDLE release = CreateThread(nullptr, 0, CloseAfterAMoment, held, 0, nullptr);
  ASSERT_NE(release, nullptr);
  EXPECT_TRUE(DeleteEngineFile(*platform, path));
  WaitForSingleObject(release, 10000);
  CloseHandle(release);
  EXPECT_EQ(GetFileAttributesW(Widen(path).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(RemovalTest, DeleteOfAFileHeldForGoodIsGivenUp) {
  Scratch scratch;
  std::string path = scratch.Path() + "\\kept.tmp";
  HANDLE held = WriteAndHold(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  EXPECT_FALSE(DeleteEngineFile(*platform, path));
  CloseHandle(held);
}

// The engine as the loader writes it: a copy of this program, written through the writer the
// folder makes, its identity taken through that writer before the close.
struct WrittenEngine {
  std::string path;
  FileIdentity identity;
};

WrittenEngine WriteEngine(Platform& platform, PrivateFolder& folder) {
  std::unique_ptr<File> program = platform.OpenRead(ModulePath());
  std::string bytes(static_cast<std::size_t>(program->Size()), '\0');
  program->ReadExact(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  program->Close();
  WrittenEngine engine;
  std::unique_ptr<File> writer;
  EXPECT_NE(MakeTempFileName(folder, kTempFilePrefix, engine.path, writer), 0u);
  if (!writer)
    return engine;
  writer->WriteExact(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  engine.identity = writer->Identity().value_or(FileIdentity{});
  // While it is written nobody else may even read it.
  EXPECT_EQ(OpenError(engine.path, GENERIC_READ), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  writer->Close();
  return engine;
}

// While the engine is held, no other program can write, rename or delete it, nor its folder;
// reading stays open to all (a scanner, the system's loader). The engine still starts, and once
// it has started the loader can delete it again.
TEST(EngineHoldTest, HeldEngineRefusesChangesAndStillStarts) {
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<PrivateFolder> folder = platform->MakePrivateFolder();
  ASSERT_NE(folder, nullptr);
  WrittenEngine engine = WriteEngine(*platform, *folder);
  std::unique_ptr<FileHold> hold = folder->Hold(engine.path, engine.identity);
  ASSERT_NE(hold, nullptr);
  std::wstring wideEngine = Widen(engine.path), other = Widen(folder->Path() + "\\other.tmp");

  EXPECT_FALSE(MoveFileW(wideEngine.c_str(), other.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "rename";
  EXPECT_FALSE(DeleteFileW(wideEngine.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "delete";
  EXPECT_EQ(OpenError(engine.path, GENERIC_WRITE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(OpenError(engine.path, DELETE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(OpenError(engine.path, GENERIC_READ), 0u);
  EXPECT_EQ(OpenError(folder->Path(), DELETE, FILE_FLAG_BACKUP_SEMANTICS),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  ProgramRun run =
      platform->RunAndWait(engine.path, Quoted(engine.path) + " --child exit 5", std::move(hold));
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 5u);
  EXPECT_TRUE(platform->Delete(engine.path)) << "the hold outlived the start";
  EXPECT_TRUE(folder->Remove());
}

// Between the writer's close and the hold another program may put a file of its own under the
// engine's name, or the written file may be reached by another name: neither is held, and a file
// that is not the loader's is not deleted either.
TEST(EngineHoldTest, OnlyTheWrittenFileInTheFolderIsHeld) {
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<PrivateFolder> folder = platform->MakePrivateFolder();
  ASSERT_NE(folder, nullptr);
  WrittenEngine engine = WriteEngine(*platform, *folder);
  std::string away = folder->Path() + "\\away.tmp";

  // The same file by a name outside the folder: a hard link in another folder.
  Scratch scratch;
  std::string link = scratch.Path() + "\\INS0001.tmp";
  ASSERT_TRUE(CreateHardLinkW(Widen(link).c_str(), Widen(engine.path).c_str(), nullptr))
      << GetLastError();
  EXPECT_EQ(folder->Hold(link, engine.identity), nullptr) << "held outside its folder";
  EXPECT_TRUE(platform->Delete(link));

  // Another file under the engine's name.
  ASSERT_TRUE(MoveFileW(Widen(engine.path).c_str(), Widen(away).c_str()));
  CopyThisProgram(engine.path);
  EXPECT_EQ(folder->Hold(engine.path, engine.identity), nullptr) << "another file was held";
  // Nor deleted: it is not the loader's.
  EXPECT_TRUE(folder->DeleteOwnFile(engine.path, engine.identity));
  EXPECT_TRUE(platform->Exists(engine.path)) << "another file was deleted";
  EXPECT_TRUE(platform->Delete(engine.path));

  // The written one again, under its own name: held.
  ASSERT_TRUE(MoveFileW(Widen(away).c_str(), Widen(engine.path).c_str()));
  std::unique_ptr<FileHold> hold = folder->Hold(engine.path, engine.identity);
  EXPECT_NE(hold, nullptr);
  hold.reset();
  EXPECT_TRUE(folder->DeleteOwnFile(engine.path, engine.identity));
  EXPECT_FALSE(platform->Exists(engine.path)) << "the loader's own file was kept";
  EXPECT_TRUE(folder->DeleteOwnFile(engine.path, engine.identity)) << "gone already";
  EXPECT_TRUE(folder->Remove());
}

// What the folder proves and deletes is only what lies directly in it and is the loader's: a link
// to the written file in a subfolder proves nothing, and a file that is busy is not taken for
// one that is gone.
TEST(EngineHoldTest, ProofAndDeletionStayInTheFolderAndTellBusyFromGone) {
  std::unique_ptr<win32::HeldFolder> folder = win32::MakePrivateFolder();
  ASSERT_NE(folder, nullptr);
  std::string path;
  unsigned number = 0;
  win32::UniqueHandle writer = folder->CreateNewFile(kTempFilePrefix, path, number);
  ASSERT_TRUE(writer.Valid());
  std::optional<FileIdentity> written = win32::ReadFileIdentity(writer.Get());
  ASSERT_TRUE(written.has_value());
  writer.Reset();

  std::string sub = folder->Path() + "\\sub";
  ASSERT_TRUE(CreateDirectoryW(Widen(sub).c_str(), nullptr));
  std::string deeper = sub + "\\INS0001.tmp";
  ASSERT_TRUE(CreateHardLinkW(Widen(deeper).c_str(), Widen(path).c_str(), nullptr));
  win32::UniqueHandle inSub(CreateFileW(Widen(deeper).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(inSub.Valid());
  EXPECT_FALSE(folder->Proves(inSub.Get(), *written)) << "a file in a subfolder was proven";
  inSub.Reset();
  EXPECT_TRUE(DeleteFileW(Widen(deeper).c_str()));
  EXPECT_TRUE(RemoveDirectoryW(Widen(sub).c_str()));

  // A zero identity proves nothing, even of the file it would match.
  win32::UniqueHandle held = folder->OpenHeld(path);
  ASSERT_TRUE(held.Valid());
  EXPECT_TRUE(folder->Proves(held.Get(), *written));
  EXPECT_FALSE(folder->Proves(held.Get(), FileIdentity{}));

  // Busy (held without delete sharing): not deleted, and not reported as gone.
  EXPECT_FALSE(folder->DeleteOwnFile(path, *written));
  held.Reset();
  EXPECT_TRUE(folder->DeleteOwnFile(path, *written));
  EXPECT_EQ(GetFileAttributesW(Widen(path).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(folder->DeleteOwnFile(path, *written)) << "gone already";
  EXPECT_TRUE(folder->Remove());
}

// Where the system gives no final path, the proof compares paths below the volumes' roots, and so
// also needs the volume to be the folder's: a file elsewhere whose path below its own root reads
// as one in the folder proves nothing.
// The file whose path below its volume's root the test's folder system reports as one in the
// folder, and that folder's own path below its root.
HANDLE gElsewhere = nullptr;
std::wstring gFolderBelowRoot;

TEST(EngineHoldTest, WithoutFinalPathsTheFileMustBeOnTheFoldersVolume) {
  const win32::FolderSystem real = win32::TheFolderSystem();
  HANDLE& elsewhere = gElsewhere;
  std::wstring& folderBelowRoot = gFolderBelowRoot;
  win32::FolderSystem system = real;
  system.finalPath = [](HANDLE) { return std::wstring(); };
  system.volumePath = [](HANDLE handle) {
    return handle == gElsewhere ? gFolderBelowRoot + L"\\INS0001.tmp"
                                : win32::TheFolderSystem().volumePath(handle);
  };
  std::unique_ptr<win32::HeldFolder> folder = win32::CreatePrivateFolder(TempFolder(), "", system);
  ASSERT_NE(folder, nullptr);
  folderBelowRoot = real.volumePath(folder->Handle());
  ASSERT_FALSE(folderBelowRoot.empty());
  std::string path;
  unsigned number = 0;
  win32::UniqueHandle writer = folder->CreateNewFile(kTempFilePrefix, path, number);
  ASSERT_TRUE(writer.Valid());
  std::optional<FileIdentity> written = win32::ReadFileIdentity(writer.Get());
  writer.Reset();
  win32::UniqueHandle held = folder->OpenHeld(path);
  ASSERT_TRUE(held.Valid() && written);
  EXPECT_TRUE(folder->Proves(held.Get(), *written)) << "the folder's own file, by volume paths";
  held.Reset();
  // The same file in a folder inside the folder is not directly inside it.
  std::string sub = folder->Path() + "\\sub", deeper = sub + "\\INS0001.tmp";
  ASSERT_TRUE(CreateDirectoryW(Widen(sub).c_str(), nullptr));
  ASSERT_TRUE(CreateHardLinkW(Widen(deeper).c_str(), Widen(path).c_str(), nullptr));
  win32::UniqueHandle inSub(CreateFileW(Widen(deeper).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(inSub.Valid());
  EXPECT_FALSE(folder->Proves(inSub.Get(), *written)) << "a file in a subfolder, by volume paths";
  inSub.Reset();
  EXPECT_TRUE(DeleteFileW(Widen(deeper).c_str()));
  EXPECT_TRUE(RemoveDirectoryW(Widen(sub).c_str()));
  EXPECT_TRUE(folder->DeleteOwnFile(path, *written));

  // Another volume: Wine's Z: drive shows the host's root, and /dev/shm is a file system of its
  // own there.
  std::wstring other = L"Z:\\dev\\shm\\" + Widen(Narrow(folder->EntryName(path))) + L".other";
  win32::UniqueHandle file(CreateFileW(other.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  std::optional<FileIdentity> otherIdentity =
      file.Valid() ? win32::ReadFileIdentity(file.Get()) : std::nullopt;
  std::optional<FileIdentity> folderIdentity = win32::ReadFileIdentity(folder->Handle());
  if (!otherIdentity || !folderIdentity ||
      otherIdentity->volumeSerial == folderIdentity->volumeSerial) {
    EXPECT_TRUE(folder->Remove());
    GTEST_SKIP() << "no second volume here (Z:\\dev\\shm)";
  }
  elsewhere = file.Get();
  EXPECT_FALSE(folder->Proves(file.Get(), *otherIdentity)) << "a file of another volume";
  elsewhere = nullptr;
  file.Reset();
  EXPECT_TRUE(folder->Remove());
}

TEST(PathTest, AnsiRepresentationAndShortForms) {
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  EXPECT_TRUE(platform->AnsiRepresentable("C:\\Caf\xC3\xA9\\setup.exe")); // é: code page 1252
  EXPECT_FALSE(platform->AnsiRepresentable("C:\\\xD0\x97\\setup.exe"));
  EXPECT_FALSE(platform->AnsiRepresentable("C:\\\xE4\xB8\x8B\\setup.exe"));
  EXPECT_EQ(platform->AnsiText("\xD0\x97 caf\xC3\xA9"), "? caf\xE9");

  Scratch scratch;
  std::string folder =
      scratch.Path() + "\\\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8";
  ASSERT_TRUE(CreateDirectoryW(Widen(folder).c_str(), nullptr));
  std::string file = folder + "\\setup.exe";
  WriteFile(file, "package");
  std::string shortForm = platform->ShortPath(file);
  ASSERT_FALSE(shortForm.empty());
  if (platform->AnsiRepresentable(shortForm)) {
    // An ANSI program opens the package by it.
    HANDLE opened = CreateFileA(shortForm.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(opened, INVALID_HANDLE_VALUE) << shortForm;
    CloseHandle(opened);
  }
  EXPECT_EQ(PathForEngine(*platform, file),
            platform->AnsiRepresentable(shortForm) ? shortForm : file);
  DeleteFileW(Widen(file).c_str());
  RemoveDirectoryW(Widen(folder).c_str());
}

TEST(PathTest, PathsLongerThan260CharactersOpen) {
  Scratch scratch;
  std::string deep = DeepFolder(scratch.Path(), 5);
  std::string file = deep + "\\setup.exe";
  ASSERT_GT(file.size(), 260u);
  WriteFile(file, "package");
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  EXPECT_TRUE(platform->Exists(file));
  std::unique_ptr<File> opened = platform->OpenRead(file);
  EXPECT_EQ(opened->Size(), 7);
  opened->Close();

  // The same file through "x\..\" and "." and with forward slashes: the system's own rules
  // resolve them before the long-path prefix, which would take them literally.
  std::string detour =
      scratch.Path() + "\\x\\..\\.\\" + deep.substr(scratch.Path().size() + 1) + "/./setup.exe";
  ASSERT_GT(detour.size(), 260u);
  EXPECT_TRUE(platform->Exists(detour)) << detour;
  opened = platform->OpenRead(detour);
  EXPECT_EQ(opened->Size(), 7);
  opened->Close();
  RemoveDeepFolder(*platform, deep, file, 5);
}

TEST(PathTest, DeviceAndLiteralPathsPassUnchanged) {
  const std::string longTail = std::string(300, 'a') + "\\setup.exe";
  for (const char* prefix : {R"(\\.\C:\)", R"(\\?\C:\)", "//?/C:/", "//./C:/", R"(\??\C:\)",
                             R"(\\?\UNC\server\share\)"}) {
    for (const std::string& tail : {std::string("setup.exe"), longTail}) {
      std::string path = prefix + tail;
      SCOPED_TRACE(path.substr(0, 40));
      EXPECT_EQ(win32::SystemPath(path), Widen(path));
    }
  }
}

TEST(PathTest, FullPathsGetTheLongPathPrefixFrom248Characters) {
  const std::string a300(300, 'a');
  struct Row {
    std::string path, expected;
  } rows[] = {
      // One below CreateDirectoryW's limit of 248: the system takes it as it is.
      {"C:\\" + std::string(244, 'a'), "C:\\" + std::string(244, 'a')},
      {"C:\\" + std::string(245, 'a'), "\\\\?\\C:\\" + std::string(245, 'a')},
      {"C:/x/../" + a300 + "/./b", "\\\\?\\C:\\" + a300 + "\\b"},
      {"\\\\server\\share\\" + a300, "\\\\?\\UNC\\server\\share\\" + a300},
      {"//server/share/x/../" + a300, "\\\\?\\UNC\\server\\share\\" + a300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.substr(0, 24));
    EXPECT_EQ(Narrow(win32::SystemPath(row.path)), row.expected);
  }
}

TEST(PathTest, ShortFormsLoseOnlyThePrefixTheSystemPathAdded) {
  const struct {
    const char *path, *expected;
  } rows[] = {
      {R"(\\?\C:\PROGRA~1\setup.exe)", R"(C:\PROGRA~1\setup.exe)"},
      {R"(\\?\UNC\server\share\SETUP~1\setup.exe)", R"(\\server\share\SETUP~1\setup.exe)"},
      {R"(\\.\C:\setup.exe)", R"(\\.\C:\setup.exe)"},
      {R"(C:\setup.exe)", R"(C:\setup.exe)"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(Narrow(win32::WithoutLongPathPrefix(Widen(row.path))), row.expected) << row.path;
}

TEST(PathTest, RelativePathOf300CharactersOpensFromTheCurrentFolder) {
  Scratch scratch;
  wchar_t before[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, before);
  ASSERT_TRUE(SetCurrentDirectoryW(Widen(scratch.Path()).c_str()));
  std::string relative = DeepFolder(".", 5).substr(2); // without ".\"
  std::string file = relative + "\\setup.exe";
  ASSERT_GE(file.size(), 300u);
  // Made full before the prefix, which would otherwise take it literally. Wine opens a relative
  // path of any length, so only the converted text shows this.
  EXPECT_EQ(Narrow(win32::SystemPath(file)), "\\\\?\\" + scratch.Path() + "\\" + file);
  EXPECT_EQ(Narrow(win32::SystemPath("a\\..\\b.txt")), scratch.Path() + "\\b.txt");
  WriteFile(file, "package");
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<File> opened = platform->OpenRead(file);
  EXPECT_EQ(opened->Size(), 7);
  opened->Close();
  RemoveDeepFolder(*platform, relative, file, 5);
  SetCurrentDirectoryW(before);
}

// The short form of a path too long for the system's 260 characters comes back as a drive path,
// which an engine can use as it stands, and names the same file.
TEST(PathTest, ShortFormOfALongPathHasNoPrefix) {
  Scratch scratch;
  std::string deep = DeepFolder(scratch.Path(), 5);
  std::string file = deep + "\\setup.exe";
  WriteFile(file, "package");
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::string shortForm = platform->ShortPath(file);
  EXPECT_EQ(shortForm.substr(0, 3), file.substr(0, 3)) << shortForm;
  EXPECT_LT(shortForm.size(), file.size()) << shortForm;
  EXPECT_TRUE(platform->Exists(shortForm)) << shortForm;
  RemoveDeepFolder(*platform, deep, file, 5);
}

// A path on a network share, named outside the ANSI code page and long enough for the
// "\\?\UNC\" form, opens; its short form, where the system gives one, is a share path again,
// never the relative "UNC\server\...". The test harness serves a share in SETUP_TEST_SHARE.
TEST(PathTest, LongPathOnAShareOpensAndKeepsTheShare) {
  wchar_t shareName[1024];
  DWORD length = GetEnvironmentVariableW(L"SETUP_TEST_SHARE", shareName, 1024);
  if (length == 0 || length >= 1024)
    GTEST_SKIP() << "no share was served for this run";
  std::string share = Narrow(std::wstring_view(shareName, length));
  std::string folder = share + "\\\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8";
  ASSERT_TRUE(CreateDirectoryW(win32::SystemPath(folder).c_str(), nullptr)) << GetLastError();
  std::string deep = DeepFolder(folder, 4);
  std::string file = deep + "\\setup.exe";
  ASSERT_GE(file.size(), 248u);
  WriteFile(file, "package");
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<File> opened = platform->OpenRead(file);
  EXPECT_EQ(opened->Size(), 7);
  opened->Close();
  std::string shortForm = platform->ShortPath(file);
  if (shortForm.empty()) {
    // Wine's GetShortPathNameW serves no share; the engine then gets the long form.
    EXPECT_EQ(PathForEngine(*platform, file), file);
  } else {
    EXPECT_EQ(shortForm.substr(0, share.size() + 1), share + "\\") << shortForm;
    EXPECT_TRUE(platform->Exists(shortForm)) << shortForm;
  }
  RemoveDeepFolder(*platform, deep, file, 4);
  EXPECT_TRUE(RemoveDirectoryW(win32::SystemPath(folder).c_str()));
}

// Whether a program reading its command line in an ANSI code page gets a path exactly, under a
// single-byte code page and under UTF-8, which the system's region settings can make the ANSI
// code page (Wine keeps 1252 whatever the registry says, so the code page is named here).
TEST(PathTest, ExactConversionUnderEachCodePage) {
  const std::wstring lone(1, wchar_t(0xD800));
  const struct {
    const char* name;
    std::wstring text;
    bool in1252, inUtf8;
  } rows[] = {
      {"ascii", L"C:\\Setup\\setup.exe", true, true},
      {"in 1252", L"C:\\Caf\u00E9\\setup.exe", true, true},
      {"best fit only (a macron becomes a)", L"C:\\\u0101\\setup.exe", false, true},
      {"cyrillic", L"C:\\\u0417\\setup.exe", false, true},
      {"outside the BMP", L"C:\\\U0001F4E6\\setup.exe", false, true},
      // U+FFFD would stand for it under UTF-8 without WC_ERR_INVALID_CHARS: another name.
      {"unpaired surrogate", L"C:\\" + lone + L"\\setup.exe", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool exact = false;
    win32::ToCodePage(row.text, 1252, exact);
    EXPECT_EQ(exact, row.in1252) << "1252";
    std::string utf8 = win32::ToCodePage(row.text, kCodePageUtf8, exact);
    EXPECT_EQ(exact, row.inUtf8) << "65001";
    if (row.inUtf8) {
      EXPECT_EQ(utf8, Narrow(row.text));
    }
  }
}

} // namespace
} // namespace setup
