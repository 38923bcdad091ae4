// The Windows platform itself, run under Wine (or Windows) as a console program: the private
// folder and the access list it is made with, starting programs with and without the request
// for administrator rights (in the folder given, and the shell's answers), waits on handles
// that may not wait or not read the exit code, handles the engine must not inherit, removals
// that outlast a busy file, file identities, SUBST drives, and paths outside the ANSI code page
// or past 260 characters.
//
// The program is also its own child: started with --child ARGS it does one small job and ends
// with an exit code the parent checks. A copy of it stands in for an engine.
#include "platform/command_line_limit.h"
#include "platform/command_tail.h"
#include "platform/exact_conversion.h"
#include "platform/folder_security.h"
#include "platform/private_names.h"
#include "platform/program_wait.h"
#include "platform/win32/engine_process.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/held_path.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/unattended_report.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"
#include "process/elevation.h"
#include "process/engine_files.h"
#include "process/engine_launch.h"
#include "text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <ntsecapi.h> // RtlGenRandom
#include <optional>
#include <sddl.h>
#include <string>
#include <vector>

namespace setup {
namespace {

using win32::Narrow;
using win32::Widen;

std::string ModulePath() {
  wchar_t module[32768];
  DWORD length = GetModuleFileNameW(nullptr, module, 32768);
  return Narrow(std::wstring_view(module, length));
}

// Whether two paths name the same place, as the system compares names.
bool SamePath(const std::wstring& a, const std::string& b) {
  return CompareStringOrdinal(a.c_str(), -1, Widen(b).c_str(), -1, /*ignoreCase=*/TRUE) ==
         CSTR_EQUAL;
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
    unsigned char bytes[8];
    EXPECT_TRUE(RtlGenRandom(bytes, sizeof bytes));
    std::string name = "scratch-";
    for (unsigned char byte : bytes)
      name += "0123456789abcdef"[byte >> 4], name += "0123456789abcdef"[byte & 0x0F];
    path_ = Narrow(TempFolder()) + name;
    EXPECT_TRUE(CreateDirectoryW(Widen(path_).c_str(), nullptr)) << path_;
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

// Writes `bytes` to a new file at `path`, through the platform's path form (any length).
void WriteFile(const std::string& path, const std::string& bytes) {
  win32::UniqueHandle file(CreateFileW(win32::SystemPath(path).c_str(), GENERIC_WRITE,
                                       /*share=*/0, /*security=*/nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, /*template=*/nullptr));
  ASSERT_TRUE(file.Valid()) << path << ": error " << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          /*overlapped=*/nullptr));
  ASSERT_EQ(written, bytes.size());
}

// `levels` folders of 60 letters each below `root`, made through the platform's path form; the
// deepest one's path.
std::string DeepFolder(const std::string& root, int levels) {
  std::string deep = root;
  for (int level = 0; level < levels; ++level) {
    deep += "\\" + std::string(60, static_cast<char>('a' + level));
    EXPECT_TRUE(CreateDirectoryW(win32::SystemPath(deep).c_str(), nullptr)) << deep;
  }
  return deep;
}

// Removes the file and the folders DeepFolder made.
// An empty `file`: none to delete.
void RemoveDeepFolder(Platform& platform, std::string deep, const std::string& file, int levels) {
  if (!file.empty()) {
    EXPECT_TRUE(platform.Delete(file));
  }
  for (int level = levels; level > 0; --level) {
    EXPECT_TRUE(RemoveDirectoryW(win32::SystemPath(deep).c_str())) << deep;
    deep.erase(std::min(deep.size(), deep.rfind('\\')));
  }
}

// What an access list entry grants, as the tests read it.
struct Entry {
  std::string who; // "SY", "BA" or the SID as text
  bool writes = false;
};

// The descriptor as the folder's creation receives it: its owner ("BA", or "" when none is
// set), whether its list is protected from the parent's entries, and the list.
struct Descriptor {
  std::string owner;
  bool protectedList = false;
  std::vector<Entry> entries;
  bool readable = false;
};

Descriptor ReadDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  Descriptor read;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr)
    read.owner = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ? "BA" : "other";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  read.protectedList = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                       (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present ||
      acl == nullptr)
    return read;
  read.readable = true;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace) ||
        static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      read.entries.push_back({"not an allowing entry", true});
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    Entry entry;
    entry.writes =
        (allowed->Mask & (FILE_WRITE_DATA | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | WRITE_DAC |
                          WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL)) != 0;
    PSID sid = &allowed->SidStart;
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
      entry.who = "BA";
    else if (IsWellKnownSid(sid, WinLocalSystemSid))
      entry.who = "SY";
    else if (wchar_t* text = nullptr; ConvertSidToStringSidW(sid, &text)) {
      entry.who = Narrow(text);
      LocalFree(text);
    }
    read.entries.push_back(entry);
  }
  return read;
}

// The system's own folder creation, with the descriptor it is handed and where it was asked
// to make the folder recorded (one recording at a time: the folder system takes plain functions).
struct RecordingSystem {
  std::vector<Descriptor> descriptors;
  std::vector<std::wstring> paths;

  RecordingSystem() { current = this; }
  ~RecordingSystem() { current = nullptr; }
  RecordingSystem(const RecordingSystem&) = delete;
  RecordingSystem& operator=(const RecordingSystem&) = delete;

  static inline RecordingSystem* current = nullptr;

  win32::FolderSystem Get() {
    win32::FolderSystem recording = win32::TheFolderSystem();
    recording.createDirectory = [](HANDLE parent, const std::wstring& name,
                                   SECURITY_ATTRIBUTES* attributes) {
      current->paths.push_back(win32::WithoutLongPathPrefix(win32::FinalPath(parent)) + L"\\" +
                               name);
      current->descriptors.push_back(attributes != nullptr &&
                                             attributes->lpSecurityDescriptor != nullptr
                                         ? ReadDescriptor(attributes->lpSecurityDescriptor)
                                         : Descriptor{});
      return win32::TheFolderSystem().createDirectory(parent, name, attributes);
    };
    return recording;
  }
};

// How often a test's random source was asked; the folder system takes plain functions.
int gDraws = 0;

// The descriptor as the creation receives it, for each kind of rights: in the user's temporary
// folder without administrator rights, in the Windows folder's with them, in the system's own as
// the system; owned by the
// administrators with only them and the system
// writing when the loader has those rights; otherwise the user, the system and the
// administrators, and nobody else. Wine keeps no descriptor given at creation (it makes one from
// the Unix mode bits) and enforces none, so what the code hands over is read at the call.
TEST(PrivateFolderTest, AccessListAndPlaceForEachKindOfRights) {
  const std::string user = "S-1-5-21-1-2-3-1001";
  const struct {
    const char* name;
    ProcessRights rights;
    const char* owner;
    std::vector<Entry> entries;
    std::wstring parent;
  } rows[] = {
      {"unelevated",
       {false, false},
       "",
       {{"SY", true}, {"BA", true}, {user, true}},
       win32::TemporaryFolder()},
      {"elevated",
       {true, false},
       "BA",
       {{"SY", true}, {"BA", true}, {user, false}},
       win32::WindowsTemporaryFolder()},
      {"system",
       {false, true},
       "BA",
       {{"SY", true}, {"BA", true}, {user, false}},
       win32::SystemTemporaryFolder()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingSystem recording;
    std::unique_ptr<win32::HeldFolder> folder =
        win32::MakePrivateFolder(row.rights, user, recording.Get());
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(recording.descriptors.size(), 1u);
    EXPECT_EQ(folder->Path().substr(0, Narrow(row.parent).size()), Narrow(row.parent));
    EXPECT_EQ(win32::PrivateFolderParent(row.rights), row.parent);
    const Descriptor& seen = recording.descriptors[0];
    EXPECT_TRUE(seen.readable);
    EXPECT_EQ(seen.owner, row.owner);
    EXPECT_TRUE(seen.protectedList);
    ASSERT_EQ(seen.entries.size(), row.entries.size());
    for (std::size_t i = 0; i < row.entries.size(); ++i) {
      EXPECT_EQ(seen.entries[i].who, row.entries[i].who) << i;
      EXPECT_EQ(seen.entries[i].writes, row.entries[i].writes) << i;
    }
    EXPECT_TRUE(folder->Remove());
  }

  // And which descriptor the running process's rights call for.
  ProcessRights rights = win32::CurrentProcessRights();
  std::string sddl = win32::PrivateFolderSddl();
  EXPECT_EQ(sddl.rfind(NeedsProtectedFolder(rights)
                           ? "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;S-1-"
                           : "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-",
                       0),
            0u)
      << sddl;
}

// A name that exists already (left by another program, say, with files in it) is passed over:
// the run gets a new, empty folder of its own, and the other one keeps what it holds.
TEST(PrivateFolderTest, ExistingNameIsNeverUsed) {
  int& draws = gDraws;
  draws = 0;
  win32::FolderSystem system = win32::TheFolderSystem();
  system.random = [](void* bytes, std::size_t count) {
    // The first two draws give the same name, the third another.
    std::memset(bytes, gDraws++ < 2 ? 0x11 : 0x22, count);
    return true;
  };
  std::unique_ptr<win32::HeldFolder> first = win32::CreatePrivateFolder(TempFolder(), "", system);
  ASSERT_NE(first, nullptr);
  std::string planted = first->Path() + "\\planted.dll";
  WriteFile(planted, "not yours");
  std::unique_ptr<win32::HeldFolder> second = win32::CreatePrivateFolder(TempFolder(), "", system);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->Path(), first->Path());
  EXPECT_EQ(draws, 3);
  EXPECT_TRUE(second->Remove()) << "the new folder was not empty";
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  EXPECT_TRUE(platform->Exists(planted));
  EXPECT_FALSE(first->Remove()) << "a folder with a file in it went";
  EXPECT_TRUE(platform->Delete(planted));
  EXPECT_TRUE(first->Remove());

  // A source that only ever gives taken names gives up after a bounded number of tries.
  draws = 0;
  std::unique_ptr<win32::HeldFolder> taken = win32::CreatePrivateFolder(TempFolder(), "", system);
  ASSERT_NE(taken, nullptr);
  draws = 0;
  win32::FolderSystem stuck = system;
  stuck.random = [](void* bytes, std::size_t count) {
    ++gDraws;
    std::memset(bytes, 0x11, count);
    return true;
  };
  EXPECT_EQ(win32::CreatePrivateFolder(TempFolder(), "", stuck), nullptr);
  EXPECT_EQ(draws, kNameAttempts);
  EXPECT_TRUE(taken->Remove());
}

TEST(PrivateFolderTest, EveryFolderIsNewAndNamedAtRandom) {
  std::unique_ptr<win32::HeldFolder> first = win32::MakePrivateFolder();
  std::unique_ptr<win32::HeldFolder> second = win32::MakePrivateFolder();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->Path(), second->Path());
  std::wstring parent = win32::PrivateFolderParent(win32::CurrentProcessRights());
  EXPECT_EQ(Widen(first->Path()).substr(0, parent.size()), parent);
  EXPECT_EQ(Widen(first->Path()).size(), parent.size() + 35); // "INS" and 32 hex digits
  DWORD attributes = GetFileAttributesW(Widen(first->Path()).c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  std::string gone = first->Path();
  EXPECT_TRUE(first->Remove());
  EXPECT_EQ(GetFileAttributesW(Widen(gone).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(second->Remove());

  // The platform's way: a file made in it, both removed by the loader's own removals.
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<PrivateFolder> folder = platform->MakePrivateFolder();
  ASSERT_NE(folder, nullptr);
  std::string file;
  std::unique_ptr<File> writer;
  ASSERT_NE(MakeTempFileName(*folder, kTempFilePrefix, file, writer), 0u);
  writer->Close();
  EXPECT_EQ(file.rfind(folder->Path() + "\\INS", 0), 0u) << file;
  EXPECT_TRUE(DeleteEngineFile(*platform, file));
  std::string path = folder->Path();
  EXPECT_TRUE(RemoveEngineFolder(*platform, *folder));
  EXPECT_EQ(GetFileAttributesW(Widen(path).c_str()), INVALID_FILE_ATTRIBUTES);
}

// Opens `path` as another program would, with `access` and sharing `share`; the error the
// system gives, 0 when it opened.
DWORD OpenError(const std::string& path, DWORD access, DWORD flags = FILE_ATTRIBUTE_NORMAL,
                DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) {
  HANDLE opened = CreateFileW(win32::SystemPath(path).c_str(), access, share, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE)
    return GetLastError();
  CloseHandle(opened);
  return 0;
}

// From the moment it exists, the folder can be neither deleted nor renamed, and so no other
// folder can take its name: its handle shares reading and writing, never deleting. Others may
// still look into it.
TEST(PrivateFolderTest, HeldFolderCannotBeDeletedRenamedOrReplaced) {
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<PrivateFolder> folder = platform->MakePrivateFolder();
  ASSERT_NE(folder, nullptr);
  std::wstring path = Widen(folder->Path()), moved = path + L".moved";
  EXPECT_FALSE(RemoveDirectoryW(path.c_str())) << "deleted";
  EXPECT_FALSE(MoveFileW(path.c_str(), moved.c_str())) << "renamed";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (GetFileAttributesW(moved.c_str()) != INVALID_FILE_ATTRIBUTES)
    MoveFileW(moved.c_str(), path.c_str());
  EXPECT_FALSE(CreateDirectoryW(path.c_str(), nullptr)) << "made again";
  EXPECT_EQ(OpenError(folder->Path(), DELETE, FILE_FLAG_BACKUP_SEMANTICS),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(OpenError(folder->Path(), GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS), 0u);
  // Nor does the loader's handle keep others out that share no deleting (the short-path search,
  // an engine making it its current folder).
  EXPECT_EQ(OpenError(folder->Path(), FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS,
                      FILE_SHARE_READ | FILE_SHARE_WRITE),
            0u);
  std::string file = folder->Path() + "\\INS0001.tmp";
  WriteFile(file, "x");
  EXPECT_FALSE(folder->Remove()) << "a folder with a file in it went";
  EXPECT_EQ(OpenError(folder->Path(), DELETE, FILE_FLAG_BACKUP_SEMANTICS),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION))
      << "let go while something was in it";
  EXPECT_TRUE(platform->Delete(file));
  EXPECT_TRUE(folder->Remove());
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The engine file's names start at a random number. A file planted under the first name is
// passed over and left as it is (CREATE_NEW, never CREATE_ALWAYS, which would empty it and hand
// it over as the loader's own).
TEST(PrivateFolderTest, PlantedFileNameIsPassedOverAndKept) {
  int& draws = gDraws;
  draws = 0;
  win32::FolderSystem system = win32::TheFolderSystem();
  system.random = [](void* bytes, std::size_t count) {
    ++gDraws;
    std::memset(bytes, 0x22, count); // the folder INS2222..., then the file number 0x2222
    return true;
  };
  std::unique_ptr<win32::HeldFolder> folder = win32::CreatePrivateFolder(TempFolder(), "", system);
  ASSERT_NE(folder, nullptr);
  std::string planted = folder->Path() + "\\INS2222.tmp";
  WriteFile(planted, "planted");
  std::string path;
  unsigned number = 0;
  win32::UniqueHandle file = folder->CreateNewFile("INS", path, number);
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(number, 0x2223u);
  EXPECT_EQ(path, folder->Path() + "\\INS2223.tmp");
  file.Reset();
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<File> kept = platform->OpenRead(planted);
  EXPECT_EQ(kept->Size(), 7) << "the planted file was emptied";
  kept->Close();
  EXPECT_TRUE(platform->Delete(planted));
  EXPECT_TRUE(platform->Delete(path));
  EXPECT_TRUE(folder->Remove());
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
  ProgramRun run = win32::RunElevatedProcessAndWait(ModulePath(), "--child exit 7", "");
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 7u);
  EXPECT_EQ(win32::RunElevatedProcessAndWait(ModulePath() + ".missing", "", "").outcome,
            StartOutcome::Failed);
}

// The elevated program starts in the folder it is given, not in the system folder: relative
// paths on its command line then name the files the user meant.
TEST(EngineProcessTest, ElevatedStartRunsInTheGivenFolder) {
  Scratch scratch;
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  ProgramRun run = platform->RunElevatedAndWait(
      ModulePath(), "--child cwd " + Quoted(scratch.Path()), scratch.Path());
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 0u) << "the program started in another folder";

  // The loader's own current folder, as the first copy hands it on.
  wchar_t before[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, before);
  ASSERT_TRUE(SetCurrentDirectoryW(Widen(scratch.Path()).c_str()));
  EXPECT_EQ(platform->CurrentFolder(), scratch.Path());
  SetCurrentDirectoryW(before);
}

// What a test's shell was asked for, and what it answers (the shell system takes plain
// functions): the error, and for a start that worked whether it gives a process handle, of a
// program that ends with 6.
struct ShellAsked {
  std::wstring verb, file, parameters, folder;
  bool hasFolder = false;
  ULONG mask = 0;
  int show = 0;
  DWORD error = 0;
  bool process = false;
};
ShellAsked gShellAsked;

// What the shell is asked for and what its answers become, through a stand-in for
// ShellExecuteExW: Wine asks for no rights, so the user's No (ERROR_CANCELLED) is shown here.
TEST(EngineProcessTest, ShellStartAnswers) {
  const std::string application = ModulePath();
  struct Row {
    const char* name;
    DWORD error;        // the shell's answer
    bool process;       // it gives a process handle (of a program that ends with 6)
    std::string folder; // the folder asked for
    StartOutcome outcome;
  } rows[] = {
      {"the user said no", ERROR_CANCELLED, false, "C:\\work", StartOutcome::Declined},
      {"no such file", ERROR_FILE_NOT_FOUND, false, "C:\\work", StartOutcome::Failed},
      {"access denied", ERROR_ACCESS_DENIED, false, "C:\\work", StartOutcome::Failed},
      {"started, no process to wait for", 0, false, "C:\\work", StartOutcome::Failed},
      {"started and ended", 0, true, "C:\\work", StartOutcome::Ended},
      {"no folder: the system's choice", 0, true, "", StartOutcome::Ended},
  };
  win32::ShellSystem shell;
  shell.start = [](SHELLEXECUTEINFOW& info) -> DWORD {
    ShellAsked& asked = gShellAsked;
    asked.verb = info.lpVerb != nullptr ? info.lpVerb : L"";
    asked.file = info.lpFile != nullptr ? info.lpFile : L"";
    asked.parameters = info.lpParameters != nullptr ? info.lpParameters : L"";
    asked.hasFolder = info.lpDirectory != nullptr;
    asked.folder = asked.hasFolder ? info.lpDirectory : L"";
    asked.mask = info.fMask;
    asked.show = info.nShow;
    if (asked.error == 0 && asked.process) {
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process{};
      std::wstring line = Widen(Quoted(ModulePath()) + " --child exit 6");
      if (CreateProcessW(Widen(ModulePath()).c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                         nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        info.hProcess = process.hProcess;
      }
    }
    return asked.error;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gShellAsked = {};
    gShellAsked.error = row.error;
    gShellAsked.process = row.process;
    ProgramRun run =
        win32::RunElevatedProcessAndWait(application, "/ELEVATED=x a", row.folder, shell);
    const ShellAsked& asked = gShellAsked;
    EXPECT_EQ(run.outcome, row.outcome);
    if (row.outcome == StartOutcome::Ended) {
      EXPECT_EQ(run.exitCode, 6u);
    }
    EXPECT_EQ(asked.verb, L"runas");
    EXPECT_EQ(Narrow(asked.file), application);
    EXPECT_EQ(Narrow(asked.parameters), "/ELEVATED=x a");
    EXPECT_EQ(asked.hasFolder, !row.folder.empty());
    EXPECT_EQ(Narrow(asked.folder), row.folder);
    EXPECT_EQ(asked.mask & SEE_MASK_NOCLOSEPROCESS, static_cast<ULONG>(SEE_MASK_NOCLOSEPROCESS));
    EXPECT_EQ(asked.show, SW_SHOW);
  }
}

// The started child, with a handle of the right in `access` only, and the full handle kept to
// end it.
struct ChildWithHandle {
  ChildWithHandle(const std::string& job, DWORD access) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = Widen(Quoted(ModulePath()) + " --child " + job);
    EXPECT_TRUE(CreateProcessW(Widen(ModulePath()).c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    full = process.hProcess;
    limited = OpenProcess(access, FALSE, process.dwProcessId);
    EXPECT_NE(limited, nullptr);
  }
  ~ChildWithHandle() {
    if (WaitForSingleObject(full, 0) == WAIT_TIMEOUT)
      TerminateProcess(full, 1);
    WaitForSingleObject(full, 10000);
    CloseHandle(limited);
    CloseHandle(full);
  }
  HANDLE full = nullptr, limited = nullptr;
};

// The test's clock for the wait: a second passes at every look, so that the waits that keep
// failing reach their limit after some thirty looks rather than thirty seconds.
std::uint64_t fakeNow = 0;
std::uint64_t FakeClock() {
  return fakeNow += 1000;
}

// A handle without the right to wait makes every wait fail, as a handle the system no longer
// answers for would. The wait ends after its limit, and as a failure, never as the end of the
// program, which still runs.
TEST(ProgramWaitTest, WaitsThatFailOnARealHandleAreGivenUpNotTakenForTheEnd) {
  ChildWithHandle child("sleep 60000", PROCESS_QUERY_LIMITED_INFORMATION);
  ASSERT_EQ(WaitForSingleObject(child.limited, 0), WAIT_FAILED) << "this handle can be waited on";
  fakeNow = 0;
  ProgramRun run = win32::WaitServingQueue(child.limited, FakeClock);
  EXPECT_EQ(run.outcome, StartOutcome::WaitFailed);
  EXPECT_GE(fakeNow, kWaitFailureLimitMs);
  EXPECT_EQ(WaitForSingleObject(child.full, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the program had ended after all";
}

// A handle that may wait but not read the exit code: the end is seen, and the code is unknown,
// never 0 nor the program's.
TEST(ProgramWaitTest, ExitCodeThatCannotBeReadIsUnknown) {
  ChildWithHandle child("exit 5", SYNCHRONIZE);
  DWORD code = 0;
  ASSERT_FALSE(GetExitCodeProcess(child.limited, &code)) << "this handle can read the code";
  ProgramRun run = win32::WaitServingQueue(child.limited);
  EXPECT_EQ(run.outcome, StartOutcome::EndedCodeUnknown);
  ProgramRun full = win32::WaitServingQueue(child.full);
  EXPECT_EQ(full.outcome, StartOutcome::Ended);
  EXPECT_EQ(full.exitCode, 5u);
}

// What the faked system answers about the session and the window station: nullopt is a query
// that fails.
std::optional<DWORD> fakeSession;
bool fakeStationHandle = true;
std::optional<DWORD> fakeStationFlags;

BOOL WINAPI FakeSessionOf(DWORD, DWORD* session) {
  if (!fakeSession)
    return FALSE;
  *session = *fakeSession;
  return TRUE;
}
HWINSTA WINAPI FakeProcessStation() {
  return fakeStationHandle ? reinterpret_cast<HWINSTA>(static_cast<std::uintptr_t>(0x40)) : nullptr;
}
BOOL WINAPI FakeObjectInformation(HANDLE, int index, PVOID information, DWORD size, LPDWORD) {
  if (!fakeStationFlags || index != UOI_FLAGS || size < sizeof(USEROBJECTFLAGS))
    return FALSE;
  USEROBJECTFLAGS flags{};
  flags.dwFlags = *fakeStationFlags;
  std::memcpy(information, &flags, sizeof flags);
  return TRUE;
}

// Nobody sees session 0, whatever its station says; a station that is not visible is not seen;
// whatever cannot be told counts as visible (a box nobody answers is no worse than none where
// someone waits for it), a failed session query included.
TEST(StationTest, SessionZeroAndHiddenStationsAreNotSeenWhatCannotBeToldIs) {
  const std::optional<DWORD> failed;
  struct Row {
    const char* name;
    std::optional<DWORD> session;
    bool stationHandle;
    std::optional<DWORD> flags;
    bool user32;
    bool visible;
  } rows[] = {
      {"a visible station in session 1", 1, true, WSF_VISIBLE, true, true},
      {"a station not visible", 1, true, 0, true, false},
      {"session 0 with a visible station", 0, true, WSF_VISIBLE, true, false},
      {"session 0 without USER32", 0, true, WSF_VISIBLE, false, false},
      {"session unknown, station visible", failed, true, WSF_VISIBLE, true, true},
      {"session unknown, station not visible", failed, true, 0, true, false},
      {"the station's flags cannot be read", 1, true, failed, true, true},
      {"no station handle", 1, false, WSF_VISIBLE, true, true},
      {"without USER32", 1, true, 0, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fakeSession = row.session;
    fakeStationHandle = row.stationHandle;
    fakeStationFlags = row.flags;
    win32::StationSystem system;
    system.sessionOf = FakeSessionOf;
    if (row.user32) {
      system.processStation = FakeProcessStation;
      system.objectInformation = FakeObjectInformation;
    }
    EXPECT_EQ(win32::StationVisible(system), row.visible);
  }
  // Under the test's own session and desktop, boxes are seen.
  EXPECT_TRUE(win32::WindowStationVisible());
}

// The strings of the error event as the administrator's log shows them: the package's file name
// read as UTF-8, as every path of the loader's is (a name outside the ANSI code page included),
// the caption and the text, box text, in the ANSI code page; each cut where its room ends.
TEST(EventLogTest, PackageNameIsUtf8AndTheBoxTextAnsi) {
  ASSERT_NE(GetACP(), static_cast<UINT>(CP_UTF8)) << "UTF-8 as the code page tells nothing apart";
  auto ansi = [](const char* text) {
    wchar_t wide[64];
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64);
    return std::wstring(wide, length > 0 ? length - 1 : 0);
  };
  const std::string longName(600, 'n');
  const struct {
    const char* name;
    std::string program;
    const char* caption;
    std::vector<std::wstring> strings;
  } rows[] = {
      // "Einrichtung-ä€日.exe"
      {"a name outside the code page",
       "Einrichtung-\xC3\xA4\xE2\x82\xAC\xE6\x97\xA5.exe",
       "Fehler",
       {L"Einrichtung-\u00E4\u20AC\u65E5.exe", L"Fehler",
        ansi("Paket besch\xE4"
             "digt")}},
      {"no name, no caption",
       "",
       nullptr,
       {ansi("Paket besch\xE4"
             "digt")}},
      {"a name longer than the room",
       longName,
       "Fehler",
       {std::wstring(win32::EventStrings::kUnits - 1, L'n'), L"Fehler",
        ansi("Paket besch\xE4"
             "digt")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    win32::EventStrings event;
    win32::MakeEventStrings(row.program,
                            "Paket besch\xE4"
                            "digt",
                            row.caption, event);
    ASSERT_EQ(event.count, row.strings.size());
    for (std::size_t i = 0; i < row.strings.size(); ++i)
      EXPECT_EQ(std::wstring(event.strings[i]), row.strings[i]) << i;
  }
}

// A copy of this program at `path`, standing in for an engine.
void CopyThisProgram(const std::string& path) {
  ASSERT_TRUE(CopyFileW(Widen(ModulePath()).c_str(), win32::SystemPath(path).c_str(),
                        /*failIfExists=*/TRUE))
      << path << ": " << GetLastError();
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

// The Windows folder, as the system was started from it, with a backslash at its end.
std::wstring WindowsFolder() {
  wchar_t windows[MAX_PATH + 1];
  UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  EXPECT_GT(length, 0u);
  std::wstring root(windows, length);
  if (root.back() != L'\\')
    root += L'\\';
  return root;
}

// A SystemTemp in the Windows folder for the test's time, made where the system has none (Wine
// has none), and removed again then.
class SystemTempForTheTest {
public:
  SystemTempForTheTest() : path_(WindowsFolder() + L"SystemTemp") {
    made_ = GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (made_) {
      EXPECT_EQ(win32::SystemTemporaryFolder(), WindowsFolder() + L"Temp\\");
      EXPECT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
    }
  }
  ~SystemTempForTheTest() {
    if (made_) {
      EXPECT_TRUE(RemoveDirectoryW(path_.c_str()));
    }
  }
  SystemTempForTheTest(const SystemTempForTheTest&) = delete;
  SystemTempForTheTest& operator=(const SystemTempForTheTest&) = delete;
  // With the backslash at its end.
  std::wstring Folder() const { return path_ + L"\\"; }
  // Whether the test made it: a SystemTemp of the system's own may keep administrators out.
  bool Made() const { return made_; }

private:
  std::wstring path_;
  bool made_ = false;
};

// The elevated folder's place: SystemTemp in the Windows folder for the system alone, as
// GetTempPath2W gives it, and the Windows folder's Temp for an elevated administrator, whatever
// the user's variables say.
TEST(PrivateFolderTest, ElevatedFolderLivesInTheSystemsTemporaryFolder) {
  std::wstring root = WindowsFolder();
  SystemTempForTheTest systemTemp;
  // The user's variables name another folder; they are not read.
  wchar_t saved[4096];
  DWORD savedLength = GetEnvironmentVariableW(L"SystemRoot", saved, 4096);
  SetEnvironmentVariableW(L"SystemRoot", TempFolder().c_str());
  EXPECT_EQ(win32::SystemTemporaryFolder(), systemTemp.Folder());
  EXPECT_EQ(win32::WindowsTemporaryFolder(), root + L"Temp\\");
  EXPECT_EQ(win32::PrivateFolderParent({true, false}), root + L"Temp\\");
  EXPECT_EQ(win32::PrivateFolderParent({false, true}), systemTemp.Folder());
  EXPECT_EQ(win32::PrivateFolderParent({true, true}), systemTemp.Folder());
  EXPECT_EQ(win32::PrivateFolderParent({false, false}), win32::TemporaryFolder());
  SetEnvironmentVariableW(L"SystemRoot", savedLength > 0 ? saved : nullptr);
  // A temporary folder on a share or a SUBST drive, which the elevated session may not even see,
  // is the unelevated run's own business only.
  wchar_t savedTmp[4096];
  DWORD savedTmpLength = GetEnvironmentVariableW(L"TMP", savedTmp, 4096);
  for (const wchar_t* tmp : {L"\\\\server\\share\\temp", L"S:\\temp"}) {
    SetEnvironmentVariableW(L"TMP", tmp);
    EXPECT_EQ(win32::TemporaryFolder(), std::wstring(tmp) + L"\\");
    EXPECT_EQ(win32::PrivateFolderParent({true, false}), root + L"Temp\\");
    EXPECT_EQ(win32::PrivateFolderParent({false, true}), systemTemp.Folder());
    EXPECT_EQ(win32::PrivateFolderParent({false, false}), std::wstring(tmp) + L"\\");
  }
  SetEnvironmentVariableW(L"TMP", savedTmpLength > 0 ? savedTmp : nullptr);
  const struct {
    const char* name;
    ProcessRights rights;
    std::wstring parent;
  } made[] = {
      {"elevated", {true, false}, root + L"Temp\\"},
      {"system", {false, true}, systemTemp.Folder()},
  };
  for (const auto& row : made) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<win32::HeldFolder> folder =
        win32::MakePrivateFolder(row.rights, "S-1-5-21-1-2-3-1001", win32::TheFolderSystem());
    ASSERT_NE(folder, nullptr);
    // A real SystemTemp turns an administrator who is not the system away: the fallback then.
    bool fellBack = !systemTemp.Made() && row.parent == systemTemp.Folder() &&
                    Widen(folder->Path()).rfind(root + L"Temp\\INS", 0) == 0;
    EXPECT_TRUE(fellBack || Widen(folder->Path()).rfind(row.parent + L"INS", 0) == 0)
        << folder->Path();
    EXPECT_TRUE(folder->Remove());
  }
}

// Where a folder is refused, as the system's folder creation answers (Wine has no SystemTemp and
// enforces no list, so the refusals are stood in): a SystemTemp that turns the system away (a
// list changed, the folder made read-only) leaves the folder to the Windows folder's Temp; any
// other failure there, and any refusal of the Windows folder's Temp itself, makes no folder at
// all rather than one in a place of the user's.
struct RefusingSystem {
  static inline std::vector<std::wstring> refused; // parents, with the backslash at their end
  static inline DWORD refusal = 0;

  static win32::FolderSystem Get() {
    win32::FolderSystem system = win32::TheFolderSystem();
    system.createDirectory = [](HANDLE parent, const std::wstring& name,
                                SECURITY_ATTRIBUTES* attributes) -> HANDLE {
      std::wstring path = win32::WithoutLongPathPrefix(win32::FinalPath(parent)) + L"\\";
      for (const std::wstring& folder : refused) {
        if (CompareStringOrdinal(path.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL) {
          SetLastError(refusal);
          return INVALID_HANDLE_VALUE;
        }
      }
      return win32::TheFolderSystem().createDirectory(parent, name, attributes);
    };
    return system;
  }
};

TEST(PrivateFolderTest, RefusedSystemTempFallsBackToTheWindowsTempAndNothingElseDoes) {
  std::wstring windowsTemp = win32::WindowsTemporaryFolder();
  SystemTempForTheTest systemTemp;
  const std::wstring userTemp = win32::TemporaryFolder();
  const struct {
    const char* name;
    ProcessRights rights;
    std::vector<std::wstring> refused;
    DWORD refusal;
    std::wstring parent; // empty: no folder
  } rows[] = {
      {"system, SystemTemp denied",
       {false, true},
       {systemTemp.Folder()},
       ERROR_ACCESS_DENIED,
       windowsTemp},
      {"system and elevated, SystemTemp denied",
       {true, true},
       {systemTemp.Folder()},
       ERROR_ACCESS_DENIED,
       windowsTemp},
      {"system, SystemTemp full", {false, true}, {systemTemp.Folder()}, ERROR_DISK_FULL, L""},
      {"system, both denied",
       {false, true},
       {systemTemp.Folder(), windowsTemp},
       ERROR_ACCESS_DENIED,
       L""},
      {"elevated, Windows Temp denied", {true, false}, {windowsTemp}, ERROR_ACCESS_DENIED, L""},
      {"elevated, SystemTemp denied",
       {true, false},
       {systemTemp.Folder()},
       ERROR_ACCESS_DENIED,
       windowsTemp},
      {"unelevated, its TEMP denied", {false, false}, {userTemp}, ERROR_ACCESS_DENIED, L""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RefusingSystem::refused = row.refused;
    RefusingSystem::refusal = row.refusal;
    std::unique_ptr<win32::HeldFolder> folder =
        win32::MakePrivateFolder(row.rights, "S-1-5-21-1-2-3-1001", RefusingSystem::Get());
    if (row.parent.empty()) {
      EXPECT_EQ(folder, nullptr) << folder->Path();
      continue;
    }
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(Widen(folder->Path()).rfind(row.parent + L"INS", 0), 0u) << folder->Path();
    EXPECT_TRUE(folder->Remove());
  }
}

// A SystemTemp that is a link (a junction on Windows; under Wine the harness puts a Unix
// symbolic link there, which Wine shows as a reparse point) could lead anywhere: it is not the
// system's folder, and the system's folder goes to the Windows folder's Temp. Run only where
// SETUP_TEST_SYSTEMTEMP_LINK says that SystemTemp is such a link, to the folder it names.
TEST(PrivateFolderTest, SystemTempThatIsALinkIsPassedOver) {
  wchar_t target[4096];
  DWORD length = GetEnvironmentVariableW(L"SETUP_TEST_SYSTEMTEMP_LINK", target, 4096);
  if (length == 0 || length >= 4096)
    GTEST_SKIP() << "no SystemTemp link was made for this run";
  std::wstring systemTemp = WindowsFolder() + L"SystemTemp";
  DWORD attributes = GetFileAttributesW(systemTemp.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << std::hex << attributes;
  std::wstring windowsTemp = win32::WindowsTemporaryFolder();
  EXPECT_EQ(win32::SystemTemporaryFolder(), windowsTemp);
  EXPECT_EQ(win32::PrivateFolderParent({false, true}), windowsTemp);
  std::unique_ptr<win32::HeldFolder> folder =
      win32::MakePrivateFolder({false, true}, "S-1-5-21-1-2-3-1001", win32::TheFolderSystem());
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Widen(folder->Path()).rfind(windowsTemp + L"INS", 0), 0u) << folder->Path();
  EXPECT_TRUE(folder->Remove());
  // Nothing was made where the link leads.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((std::wstring(target, length) + L"\\INS*").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << Narrow(found.cFileName);
  if (search != INVALID_HANDLE_VALUE)
    FindClose(search);
}

// The rights a token's answers give; what it would not tell counts as elevated, so that the
// folder's place and list and the engine's environment protect the engine as they would for an
// administrator (a token that cannot be queried cannot be stood in by a real one here).
TEST(ProcessRightsTest, TokenThatCannotBeQueriedCountsAsElevated) {
  alignas(SID) BYTE systemSid[SECURITY_MAX_SID_SIZE], userSid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof systemSid;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &size));
  size = sizeof userSid;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, userSid, &size));
  TOKEN_USER system{{systemSid, 0}}, user{{userSid, 0}};
  TOKEN_ELEVATION elevated{1}, limited{0};
  const struct {
    const char* name;
    const TOKEN_USER* user;
    const TOKEN_ELEVATION* elevation;
    ProcessRights rights;
  } rows[] = {
      {"limited", &user, &limited, {false, false}},
      {"elevated", &user, &elevated, {true, false}},
      {"system", &system, &elevated, {true, true}},
      {"system, not elevated", &system, &limited, {false, true}},
      {"no elevation", &user, nullptr, {true, false}},
      {"no user", nullptr, &limited, {true, false}},
      {"nothing", nullptr, nullptr, {true, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ProcessRights rights = win32::RightsOf(row.user, row.elevation);
    EXPECT_EQ(rights.elevated, row.rights.elevated);
    EXPECT_EQ(rights.localSystem, row.rights.localSystem);
  }
  // What those rights decide for a token that tells nothing: the Windows folder's Temp, the
  // administrators' list, a volume that keeps access lists, and the engine's environment.
  ProcessRights unknown = win32::RightsOf(nullptr, nullptr);
  EXPECT_TRUE(NeedsProtectedFolder(unknown)) << "the engine's environment is the user's";
  EXPECT_EQ(win32::PrivateFolderParent(unknown), win32::WindowsTemporaryFolder());
  EXPECT_EQ(PrivateFolderSddl(unknown, "S-1-5-21-1-2-3-1001"),
            ProtectedFolderSddl("S-1-5-21-1-2-3-1001"));
  RecordingSystem recording;
  std::unique_ptr<win32::HeldFolder> folder =
      win32::MakePrivateFolder(unknown, "S-1-5-21-1-2-3-1001", recording.Get());
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Widen(folder->Path()).rfind(win32::WindowsTemporaryFolder() + L"INS", 0), 0u)
      << folder->Path();
  ASSERT_EQ(recording.descriptors.size(), 1u);
  EXPECT_EQ(recording.descriptors[0].owner, "BA");
  EXPECT_TRUE(folder->Remove());
}

// A volume that keeps no access lists makes no folder for a run with administrator rights, the
// system's among them, while a run without them still gets one.
TEST(PrivateFolderTest, VolumeWithoutAccessListsMakesNoFolderForAdministrators) {
  win32::FolderSystem noAccessLists = win32::TheFolderSystem();
  noAccessLists.volumeFlags = [](HANDLE, DWORD& flags) {
    flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK; // as FAT32 and exFAT answer
    return true;
  };
  const struct {
    const char* name;
    ProcessRights rights;
    bool made;
  } rows[] = {
      {"unelevated", {false, false}, true},
      {"elevated", {true, false}, false},
      {"system", {false, true}, false},
      {"system, elevated", {true, true}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<win32::HeldFolder> folder =
        win32::MakePrivateFolder(row.rights, "S-1-5-21-1-2-3-1001", noAccessLists);
    EXPECT_EQ(folder != nullptr, row.made);
    if (folder) {
      EXPECT_TRUE(folder->Remove());
    }
  }
  EXPECT_EQ(win32::CreatePrivateFolder(TempFolder(), "", noAccessLists, true), nullptr);
  std::unique_ptr<win32::HeldFolder> plain =
      win32::CreatePrivateFolder(TempFolder(), "", noAccessLists, false);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->Remove());
  win32::FolderSystem unknown = win32::TheFolderSystem();
  unknown.volumeFlags = [](HANDLE, DWORD&) { return false; };
  EXPECT_EQ(win32::CreatePrivateFolder(TempFolder(), "", unknown, true), nullptr);
  DWORD flags = 0;
  EXPECT_TRUE(win32::TheFolderSystem().volumeFlags(
      win32::UniqueHandle(CreateFileW(TempFolder().c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
          .Get(),
      flags));
  EXPECT_TRUE(win32::KeepsAccessLists(flags)) << std::hex << flags;
}

// An engine with administrator rights looks for no program in the current folder, and its TEMP
// and TMP name the folder given: each variable joins the environment in its sorted place, once,
// instead of the loader's own value, whatever the block held.
TEST(EngineProcessTest, ElevatedEngineEnvironmentTurnsOffTheCurrentFolderSearchAndSetsTemp) {
  auto block = [](std::initializer_list<const wchar_t*> variables) {
    std::wstring text;
    for (const wchar_t* variable : variables)
      text.append(variable).push_back(L'\0');
    text.push_back(L'\0');
    return text;
  };
  const wchar_t* kSearch = L"NoDefaultCurrentDirectoryInExePath=1";
  const wchar_t* kTemp = L"TEMP=C:\\Windows\\Temp";
  const wchar_t* kTmp = L"TMP=C:\\Windows\\Temp";
  const struct {
    std::wstring given, expected;
  } rows[] = {
      {block({}), block({kSearch, kTemp, kTmp})},
      {block({L"=C:=C:\\x", L"A=1", L"PATH=C:\\w", L"Z=2"}),
       block({L"=C:=C:\\x", L"A=1", kSearch, L"PATH=C:\\w", kTemp, kTmp, L"Z=2"})},
      {block({L"a=1", L"nodefaultcurrentdirectoryinexepath=0", L"z=2"}),
       block({L"a=1", kSearch, kTemp, kTmp, L"z=2"})},
      {block({L"A=1"}), block({L"A=1", kSearch, kTemp, kTmp})},
      // The user's own folders give way, whatever the case of their names; a name that only
      // begins like one of them stays.
      {block({L"PATH=C:\\w", L"temp=C:\\Users\\u\\Temp", L"TEMPLATES=x", L"Tmp=C:\\Users\\u\\Temp",
              L"TMPDIR=y", L"USERNAME=u"}),
       block({kSearch, L"PATH=C:\\w", kTemp, L"TEMPLATES=x", kTmp, L"TMPDIR=y", L"USERNAME=u"})},
      {block({L"TEMP=C:\\Users\\u\\Temp", L"TEMP=again"}), block({kSearch, kTemp, kTmp})},
  };
  for (const auto& row : rows)
    EXPECT_EQ(win32::EngineEnvironment(row.given.c_str(), L"C:\\Windows\\Temp"), row.expected);
  EXPECT_EQ(win32::EngineEnvironment(nullptr, L"C:\\Windows\\Temp"), rows[0].expected)
      << "no block, still the variables";
}

// The elevated engine's temporary folder is the one its own folder lies in, the system's
// temporary folder the loader made that in, as the engine's path spells it; and the elevated
// folder is made there.
TEST(EngineProcessTest, ElevatedEngineTemporaryFolderIsTheOneItsFolderLiesIn) {
  auto withoutBackslash = [](std::wstring folder) {
    folder.pop_back();
    return folder;
  };
  std::wstring windowsTemp = win32::WindowsTemporaryFolder();
  ASSERT_FALSE(windowsTemp.empty());
  std::wstring upper = windowsTemp;
  CharUpperW(upper.data());
  const struct {
    std::wstring application, expected;
  } rows[] = {
      {windowsTemp + L"INS0123\\INS1234.tmp", withoutBackslash(windowsTemp)},
      {upper + L"INS0123\\INS1234.tmp", withoutBackslash(upper)},
      {win32::SystemTemporaryFolder() + L"INS0123\\INS1234.tmp",
       withoutBackslash(win32::SystemTemporaryFolder())},
      {L"\\\\?\\C:\\Windows\\Temp\\INS0123\\INS1234.tmp", L"\\\\?\\C:\\Windows\\Temp"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(win32::EngineTemporaryFolder(row.application), row.expected)
        << Narrow(row.application);
  // The loader's own folder for those rights, and the engine's path in it.
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::unique_ptr<PrivateFolder> folder = platform->MakePrivateFolder();
  ASSERT_NE(folder, nullptr);
  std::string file;
  std::unique_ptr<File> writer;
  ASSERT_NE(MakeTempFileName(*folder, kTempFilePrefix, file, writer), 0u);
  writer->Close();
  std::wstring parent = win32::PrivateFolderParent(win32::CurrentProcessRights());
  EXPECT_EQ(
      CompareStringOrdinal(win32::EngineTemporaryFolder(Widen(folder->StartPath(file))).c_str(), -1,
                           withoutBackslash(parent).c_str(), -1, TRUE),
      CSTR_EQUAL)
      << folder->StartPath(file);
  EXPECT_TRUE(DeleteEngineFile(*platform, file));
  EXPECT_TRUE(RemoveEngineFolder(*platform, *folder));
}

TEST(EngineFilesTest, TempFileInAFolderPastMaxPath) {
  Scratch scratch;
  std::string deep = DeepFolder(scratch.Path(), 5);
  ASSERT_GT(deep.size(), 260u);
  std::unique_ptr<win32::HeldFolder> folder =
      win32::CreatePrivateFolder(Widen(deep + "\\"), "", win32::TheFolderSystem());
  ASSERT_NE(folder, nullptr);
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  std::string first, second;
  unsigned firstNumber = 0, secondNumber = 0;
  ASSERT_TRUE(folder->CreateNewFile(kTempFilePrefix, first, firstNumber).Valid());
  ASSERT_TRUE(folder->CreateNewFile(kTempFilePrefix, second, secondNumber).Valid());
  EXPECT_NE(first, second);
  for (const std::string& made : {first, second}) {
    EXPECT_EQ(made.rfind(folder->Path() + "\\INS", 0), 0u) << made;
    EXPECT_EQ(made.substr(made.size() - 4), ".tmp") << made;
    std::unique_ptr<File> file = platform->OpenRead(made);
    EXPECT_EQ(file->Size(), 0);
    file->Close();
  }
  // There too the written file is proven to lie in the held folder.
  std::optional<FileIdentity> written = platform->OpenRead(first)->Identity();
  ASSERT_TRUE(written.has_value());
  win32::UniqueHandle held = folder->OpenHeld(first);
  ASSERT_TRUE(held.Valid());
  EXPECT_TRUE(folder->Proves(held.Get(), *written));
  held.Reset();
  EXPECT_TRUE(platform->Delete(first));
  EXPECT_TRUE(platform->Delete(second));
  EXPECT_TRUE(folder->Remove());
  RemoveDeepFolder(*platform, deep, "", 5);
}

// An engine whose path is past MAX_PATH is started by its short form. Wine 8 may mangle the image
// name of such a start (always in a 32-bit process, in a 64-bit one as its stack happens to lie);
// the end-to-end tests run this test on its own with Wine's process trace and skip it only where
// the trace shows that.
TEST(LongPathStartTest, EnginePastMaxPathStartsByItsShortForm) {
  Scratch scratch;
  std::string deep = DeepFolder(scratch.Path(), 4);
  std::string engine = deep + "\\INS1234.tmp";
  ASSERT_GE(Utf16Length(engine), kMaxStartPathUnits);
  CopyThisProgram(engine);
  std::unique_ptr<Platform> platform = MakeWin32Platform();
  ProgramRun run = RunEngine(*platform, engine, "--child exit 9", nullptr);
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 9u);
  RemoveDeepFolder(*platform, deep, engine, 4);
}

// The shell's start with the request for the rights: a process handle to wait for and the
// program's exit code, and the parameters, the elevation sign in front, arrive byte for byte.
TEST(EngineProcessTest, ElevatedStartOfAProgramHandsOverItsParametersExactly) {
  Scratch scratch;
  std::string tail = " \"a  b\" \x01 /x  ";
  std::string expected = scratch.Path() + "\\expected.txt";
  WriteFile(expected, tail);
  SetEnvironmentVariableW(L"SETUP_TEST_EXPECTED_TAIL", Widen(expected).c_str());
  std::string sign = ElevationSign({0x1234ABCD, 42});
  ProgramRun run =
      win32::RunElevatedProcessAndWait(ModulePath(), sign + " --child tail" + tail, "");
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 0u) << "the parameters did not arrive exactly";
}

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
  EXPECT_EQ(
      win32::RunElevatedProcessAndWait(ModulePath(), std::string(kMaxCommandLineUnits, 'p'), "")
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

// The child's jobs; each answers with its exit code.
int Child(const std::vector<std::string>& arguments) {
  const std::string& job = arguments.at(0);
  if (job == "exit")
    return static_cast<int>(std::stoul(arguments.at(1)));
  if (job == "sleep") {
    Sleep(static_cast<DWORD>(std::stoul(arguments.at(1))));
    return 0;
  }
  if (job == "cwd") {
    // Exit 0 when this program runs in the folder named.
    wchar_t folder[32768];
    DWORD length = GetCurrentDirectoryW(32768, folder);
    std::wstring seen(folder, length), expected = Widen(arguments.at(1));
    while (!seen.empty() && seen.back() == L'\\')
      seen.pop_back();
    return CompareStringOrdinal(seen.c_str(), -1, expected.c_str(), -1, /*ignoreCase=*/TRUE) ==
                   CSTR_EQUAL
               ? 0
               : 1;
  }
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
  if (job == "sign") {
    // The elevation sign for the file at the path, for the end-to-end tests.
    std::unique_ptr<Platform> platform = MakeWin32Platform();
    std::optional<FileIdentity> identity = platform->OpenRead(arguments.at(1))->Identity();
    if (!identity)
      return 1;
    std::printf("sign=%s\n", ElevationSign(*identity).c_str());
    std::fflush(stdout);
    return 0;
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
  // A child started as the loader starts its elevated copy has the elevation sign first.
  int first = argc >= 2 && std::string(argv[1]).rfind("/ELEVATED=", 0) == 0 ? 2 : 1;
  if (argc >= first + 2 && std::string(argv[first]) == "--child")
    return setup::Child(std::vector<std::string>(argv + first + 1, argv + argc));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
