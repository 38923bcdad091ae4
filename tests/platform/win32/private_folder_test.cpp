// The private folder (platform/win32/private_folder.cpp): the access list and the place it is
// made with for each kind of rights, names never used twice and drawn at random, a held folder
// nobody can delete, rename or replace, the system's temporary folders and their refusals, the
// rights a token tells, and new files in a folder past MAX_PATH.
#include "platform/folder_security.h"
#include "platform/private_names.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#include "process/engine_files.h"
#include "win32_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sddl.h>
#include <string>
#include <vector>

namespace setup {
namespace {

using win32::Narrow;
using win32::Widen;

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

} // namespace
} // namespace setup
