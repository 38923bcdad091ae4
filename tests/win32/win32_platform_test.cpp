// The Windows platform itself, run under Wine (or Windows) as a console program: the private
// folder and the access list it is made with, starting programs with and without the request
// for administrator rights, handles the engine must not inherit, removals that outlast a busy
// file, and paths outside the ANSI code page or past 260 characters.
//
// The program is also its own child: started with --child ARGS it does one small job and ends
// with an exit code the parent checks.
#include "platform/command_tail.h"
#include "platform/folder_security.h"
#include "platform/text_encoding.h"
#include "platform/win32/engine_process.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"
#include "process/engine_files.h"
#include "process/engine_launch.h"

#include <gtest/gtest.h>
#include <sddl.h>
#include <string>

namespace setup {
namespace {

using win32::Narrow;
using win32::Widen;

std::string ModulePath() {
  wchar_t module[32768];
  DWORD length = GetModuleFileNameW(nullptr, module, 32768);
  return Narrow(std::wstring_view(module, length));
}

std::wstring TempFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder, length);
}

// A scratch folder of the test's own in the temporary folder, removed with what it holds.
class Scratch {
public:
  Scratch() {
    std::wstring made;
    EXPECT_TRUE(win32::CreatePrivateFolder(TempFolder(), made));
    path_ = Narrow(made);
  }
  ~Scratch() {
    std::wstring pattern = Widen(path_) + L"\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
          DeleteFileW((Widen(path_) + L"\\" + name).c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(Widen(path_).c_str());
  }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<File> file = platform->Create(path);
  file->WriteExact(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  file->Close();
}

TEST(PrivateFolderTest, ElevatedProcessesGetTheProtectedAccessList) {
  ProcessRights rights = win32::CurrentProcessRights();
  std::string sddl = win32::PrivateFolderSddl();
  if (!NeedsProtectedFolder(rights)) {
    EXPECT_EQ(sddl, "");
    GTEST_SKIP() << "not elevated here: the folder keeps the temporary folder's own list";
  }
  ASSERT_EQ(sddl.rfind("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;S-1-5-", 0), 0u) << sddl;

  // The system takes it, and reads back a protected list with exactly those three entries.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      Widen(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
  ASSERT_TRUE(present && acl != nullptr);
  EXPECT_EQ(acl->AceCount, 3);
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    bool writes =
        (allowed->Mask & (FILE_WRITE_DATA | FILE_ADD_FILE | GENERIC_WRITE | GENERIC_ALL)) != 0;
    PSID sid = &allowed->SidStart;
    bool administrator =
        IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid);
    EXPECT_EQ(writes, administrator) << "entry " << i;
  }
  LocalFree(descriptor);
}

TEST(PrivateFolderTest, EveryFolderIsNewAndNamedAtRandom) {
  std::wstring first, second;
  ASSERT_TRUE(win32::CreatePrivateFolder(TempFolder(), first));
  ASSERT_TRUE(win32::CreatePrivateFolder(TempFolder(), second));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, TempFolder().size()), TempFolder());
  EXPECT_EQ(first.size(), TempFolder().size() + 35); // "INS" and 32 hex digits
  DWORD attributes = GetFileAttributesW(first.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(RemoveDirectoryW(first.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(second.c_str()));

  // The platform's way: a file made in it, both removed by the loader's own removals.
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::string folder, file;
  ASSERT_TRUE(MakeEngineFolder(*platform, folder));
  ASSERT_NE(MakeTempFileName(*platform, folder, kTempFilePrefix, file), 0u);
  EXPECT_EQ(file.rfind(folder + "\\INS", 0), 0u) << file;
  EXPECT_TRUE(DeleteEngineFile(*platform, file));
  EXPECT_TRUE(RemoveEngineFolder(*platform, folder));
  EXPECT_EQ(GetFileAttributesW(Widen(folder).c_str()), INVALID_FILE_ATTRIBUTES);
}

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

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

TEST(EngineProcessTest, ExitCodeOfAStartedProgram) {
  for (std::uint32_t code : {0u, 3u, 0xC0000005u}) {
    SCOPED_TRACE(code);
    ProgramRun run = win32::RunProcessAndWait(
        ModulePath(), Quoted(ModulePath()) + " --child exit " + std::to_string(code));
    EXPECT_EQ(run.outcome, StartOutcome::Ended);
    EXPECT_EQ(run.exitCode, code);
  }
  EXPECT_EQ(win32::RunProcessAndWait(ModulePath() + ".missing", "x").outcome, StartOutcome::Failed);
}

TEST(EngineProcessTest, ElevatedStartWaitsAndGivesTheExitCode) {
  ProgramRun run = win32::RunElevatedProcessAndWait(ModulePath(), "--child exit 7");
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 7u);
  EXPECT_EQ(win32::RunElevatedProcessAndWait(ModulePath() + ".missing", "").outcome,
            StartOutcome::Failed);
}

// An inheritable handle of the loader's stays the loader's: the engine cannot reach it.
TEST(EngineProcessTest, NoHandleIsInherited) {
  Scratch scratch;
  std::string path = scratch.Path() + "\\inheritable.tmp";
  WriteFile(path, "x");
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, /*inherit=*/TRUE};
  HANDLE handle =
      CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(handle));
  ProgramRun run = win32::RunProcessAndWait(
      ModulePath(), Quoted(ModulePath()) + " --child handle " + value + " " + Quoted(path));
  CloseHandle(handle);
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 0u) << "the child reached the loader's file through the handle";
}

// Command lines past the system's limit are refused, not cut; one at the limit arrives whole,
// an unpaired surrogate included.
TEST(EngineProcessTest, CommandLineUpToTheLimitArrivesExactly) {
  std::string head = Quoted(ModulePath()) + " --child tail ";
  std::string loneSurrogate = "\xED\xA0\x80";
  std::string tail = "\xD0\x97 \xE4\xB8\x8B " + loneSurrogate;
  std::string filler(kMaxCommandLineUnits - 1 - Utf16Length(head + tail) - 1, 'f');
  std::string commandLine = head + tail + " " + filler;
  ASSERT_TRUE(FitsCommandLineLimit(commandLine));
  // The child compares what the platform gives it with the copy in this file.
  Scratch scratch;
  std::string expected = scratch.Path() + "\\expected.txt";
  WriteFile(expected, " " + tail.substr(0) + " " + filler);
  SetEnvironmentVariableW(L"SETUP_TEST_EXPECTED_TAIL", Widen(expected).c_str());
  ProgramRun run = win32::RunProcessAndWait(ModulePath(), commandLine);
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 0u) << "the tail did not arrive exactly";

  EXPECT_EQ(win32::RunProcessAndWait(ModulePath(), commandLine + "f").outcome,
            StartOutcome::Failed);
  EXPECT_EQ(win32::RunElevatedProcessAndWait(ModulePath(), std::string(kMaxCommandLineUnits, 'p'))
                .outcome,
            StartOutcome::Failed);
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
  std::string deep = scratch.Path();
  for (int level = 0; level < 5; ++level) {
    deep += "\\" + std::string(60, static_cast<char>('a' + level));
    ASSERT_TRUE(CreateDirectoryW(win32::ExtendedLengthPath(deep).c_str(), nullptr)) << level;
  }
  std::string file = deep + "\\setup.exe";
  ASSERT_GT(file.size(), 260u);
  WriteFile(file, "package");
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  EXPECT_TRUE(platform->Exists(file));
  std::unique_ptr<File> opened = platform->OpenRead(file);
  EXPECT_EQ(opened->Size(), 7);
  opened->Close();
  EXPECT_TRUE(platform->Delete(file));
  for (int level = 5; level > 0; --level) {
    EXPECT_TRUE(platform->RemoveFolder(deep));
    deep.erase(deep.rfind('\\'));
  }
}

// The child's jobs; each answers with its exit code.
int Child(const std::vector<std::string>& arguments) {
  const std::string& job = arguments.at(0);
  if (job == "exit")
    return static_cast<int>(std::stoul(arguments.at(1)));
  if (job == "handle") {
    // Exit 1 when the parent's handle value names the parent's file here too.
    auto handle =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(arguments.at(1))));
    wchar_t name[32768];
    DWORD length = GetFinalPathNameByHandleW(handle, name, 32768, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= 32768)
      return 0;
    std::string seen = Narrow(std::wstring_view(name, length));
    std::string file = arguments.at(2).substr(arguments.at(2).rfind('\\') + 1);
    return seen.find(file) != std::string::npos ? 1 : 0;
  }
  if (job == "tail") {
    wchar_t expectedPath[4096];
    DWORD length = GetEnvironmentVariableW(L"SETUP_TEST_EXPECTED_TAIL", expectedPath, 4096);
    std::unique_ptr<Platform> platform = MakeWin32Platform();
    std::unique_ptr<File> file =
        platform->OpenRead(Narrow(std::wstring_view(expectedPath, length)));
    std::string expected(static_cast<std::size_t>(file->Size()), '\0');
    file->ReadExact(expected.data(), static_cast<std::uint32_t>(expected.size()));
    std::string tail = platform->CommandTail();
    std::string after = " --child tail";
    std::size_t at = tail.find(after);
    return at != std::string::npos && tail.substr(at + after.size()) == expected ? 0 : 1;
  }
  return 2;
}

} // namespace
} // namespace setup

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child")
    return setup::Child(std::vector<std::string>(argv + 2, argv + argc));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
