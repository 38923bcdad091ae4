#include "platform/win32/private_folder.h"

#include "errors/exception.h"
#include "platform/private_names.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/wide_text.h"

#include <ntsecapi.h> // RtlGenRandom
#include <sddl.h>
#include <string_view>
#include <vector>
#include <winternl.h>

namespace setup::win32 {

namespace {

// The token's information of one class, or empty.
std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> bytes(size);
  if (size == 0 || !GetTokenInformation(token, kind, bytes.data(), size, &size))
    bytes.clear();
  return bytes;
}

std::vector<BYTE> ProcessTokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
    return {};
  UniqueHandle token(raw);
  return TokenInformation(token.Get(), kind);
}

const TOKEN_USER* User(const std::vector<BYTE>& user) {
  return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data());
}

// The user's security identifier as text, from the token's TokenUser information; empty when
// it cannot be had.
std::string SidText(const std::vector<BYTE>& user) {
  wchar_t* text = nullptr;
  if (User(user) == nullptr || !ConvertSidToStringSidW(User(user)->User.Sid, &text))
    return {};
  std::string sid = Narrow(text);
  LocalFree(text);
  return sid;
}

// The running process's rights from its token's answers, the user's already read.
ProcessRights ProcessRightsOf(const std::vector<BYTE>& user) {
  std::vector<BYTE> elevation = ProcessTokenInformation(TokenElevation);
  return RightsOf(User(user), elevation.size() >= sizeof(TOKEN_ELEVATION)
                                  ? reinterpret_cast<const TOKEN_ELEVATION*>(elevation.data())
                                  : nullptr);
}

// The Windows folder the system was started from, ending with a backslash, as the kernel tells
// it: no variable of the user's environment (%SystemRoot%, %windir%) is read. Empty when there is
// none.
std::wstring WindowsFolder() {
  std::wstring windows(MAX_PATH + 1, L'\0');
  UINT length = GetSystemWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
  if (length == 0 || length >= windows.size())
    return {};
  windows.resize(length);
  if (windows.back() != L'\\')
    windows += L'\\';
  return windows;
}

// A random folder name of `count` random bytes, or empty when the source gives none.
std::wstring RandomName(const FolderSystem& system, std::size_t count) {
  unsigned char bytes[16];
  if (count > sizeof bytes || !system.random(bytes, count))
    return {};
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring name = L"INS";
  for (std::size_t i = 0; i < count; ++i) {
    name += kHex[bytes[i] >> 4];
    name += kHex[bytes[i] & 0x0F];
  }
  return name;
}

// A security descriptor made from SDDL, freed with its owner.
class SecurityDescriptor {
public:
  explicit SecurityDescriptor(const std::string& sddl) {
    if (!sddl.empty())
      ConvertStringSecurityDescriptorToSecurityDescriptorW(Widen(sddl).c_str(), SDDL_REVISION_1,
                                                           &descriptor_, /*size=*/nullptr);
  }
  ~SecurityDescriptor() {
    if (descriptor_ != nullptr)
      LocalFree(descriptor_);
  }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return descriptor_; }

private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                              PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                              ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(NTSTATUS);

// From the native headers the Win32 ones leave out.
constexpr ULONG kFileOpen = 0x1;                   // FILE_OPEN: only what exists
constexpr ULONG kFileCreate = 0x2;                 // FILE_CREATE: fail if it exists
constexpr ULONG kFileDirectoryFile = 0x1;          // FILE_DIRECTORY_FILE
constexpr ULONG kFileSynchronousIoNonalert = 0x20; // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kFileNonDirectoryFile = 0x40;      // FILE_NON_DIRECTORY_FILE
constexpr ULONG kFileOpenForBackupIntent = 0x4000; // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG kFileOpenReparsePoint = 0x200000;  // FILE_OPEN_REPARSE_POINT
constexpr ULONG kObjCaseInsensitive = 0x40;        // OBJ_CASE_INSENSITIVE

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The native calls, found at run time so that the imports stay those of every Windows.
struct NativeCalls {
  NtCreateFileFunction createFile = nullptr;
  RtlNtStatusToDosErrorFunction toDosError = nullptr;
};

const NativeCalls& Native() {
  static const NativeCalls calls = [] {
    NativeCalls found;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
      found.createFile = reinterpret_cast<NtCreateFileFunction>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
      found.toDosError = reinterpret_cast<RtlNtStatusToDosErrorFunction>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    }
    return found;
  }();
  return calls;
}

// Folder access of the held handle: list and traverse it, read its attributes and descriptor;
// not DELETE, which would keep every other program (the engine among them) from opening the
// folder unless it shared deleting.
constexpr ACCESS_MASK kHeldFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

// CreateDirectoryW without the close, relative to the parent's handle: the system's own create of
// a folder, with the handle kept.
HANDLE CreateAndOpenDirectory(HANDLE parent, const std::wstring& name,
                              SECURITY_ATTRIBUTES* attributes) {
  return OpenRelative(parent, name, kHeldFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      kFileCreate, kFileDirectoryFile | kFileOpenForBackupIntent,
                      attributes != nullptr ? attributes->lpSecurityDescriptor : nullptr)
      .Release();
}

// Whether the open folder `folder` holds nothing but "." and "..", told through its handle.
// False when it cannot be told.
bool EmptyFolder(HANDLE folder) {
  alignas(8) unsigned char buffer[4096];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, kind, buffer, sizeof buffer))
      return GetLastError() == ERROR_NO_MORE_FILES;
    kind = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..")
        return false;
      if (entry->NextEntryOffset == 0)
        break;
      at += entry->NextEntryOffset;
    }
  }
}

// The path of the open file or folder below the root of its volume, as the file system keeps
// it; empty when it cannot be had.
std::wstring VolumePath(HANDLE handle) {
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 2 * 32768);
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size())))
    return {};
  const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  return std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
}

// Whether `path` names an entry directly inside the folder `folder`.
bool DirectlyInside(const std::wstring& path, const std::wstring& folder) {
  return !folder.empty() && path.size() > folder.size() + 1 &&
         path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == L'\\' &&
         path.find(L'\\', folder.size() + 1) == std::wstring::npos;
}

} // namespace

ProcessRights RightsOf(const TOKEN_USER* user, const TOKEN_ELEVATION* elevation) {
  if (user == nullptr || elevation == nullptr)
    return {.elevated = true, .localSystem = false};
  return {.elevated = elevation->TokenIsElevated != 0,
          .localSystem = IsWellKnownSid(user->User.Sid, WinLocalSystemSid) != FALSE};
}

ProcessRights CurrentProcessRights() {
  return ProcessRightsOf(ProcessTokenInformation(TokenUser));
}

std::string PrivateFolderSddl() {
  std::vector<BYTE> user = ProcessTokenInformation(TokenUser);
  return setup::PrivateFolderSddl(ProcessRightsOf(user), SidText(user));
}

FolderSystem TheFolderSystem() {
  return {[](void* bytes, std::size_t count) {
            return RtlGenRandom(bytes, static_cast<ULONG>(count)) != FALSE;
          },
          CreateAndOpenDirectory,
          [](HANDLE folder, DWORD& flags) {
            return GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, &flags,
                                                 nullptr, 0) != FALSE;
          },
          FinalPath, VolumePath};
}

UniqueHandle OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                          ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor) {
  const NativeCalls& native = Native();
  if (native.createFile == nullptr || native.toDosError == nullptr || folder == nullptr ||
      name.empty() || name.size() * sizeof(wchar_t) > 0xFFFE) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return {};
  }
  std::wstring buffer = name;
  UNICODE_STRING objectName;
  objectName.Buffer = buffer.data();
  objectName.Length = objectName.MaximumLength =
      static_cast<USHORT>(buffer.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES object{};
  object.Length = sizeof object;
  object.RootDirectory = folder;
  object.ObjectName = &objectName;
  object.Attributes = kObjCaseInsensitive;
  object.SecurityDescriptor = descriptor;
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  NTSTATUS result =
      native.createFile(&handle, access | SYNCHRONIZE, &object, &status, /*allocationSize=*/nullptr,
                        FILE_ATTRIBUTE_NORMAL, share, disposition,
                        options | kFileSynchronousIoNonalert | kFileOpenReparsePoint,
                        /*extendedAttributes=*/nullptr, 0);
  if (result < 0) {
    SetLastError(native.toDosError(result)); // a name that exists: ERROR_ALREADY_EXISTS
    return {};
  }
  return UniqueHandle(handle);
}

std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED);
    if (length == 0)
      return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length); // the size asked for, its terminating zero included
  }
  return {};
}

HeldFolder::HeldFolder(std::string path, UniqueHandle parent, UniqueHandle handle,
                       std::wstring name, FolderSystem system)
    : path_(std::move(path)), parent_(std::move(parent)), handle_(std::move(handle)),
      name_(std::move(name)), identity_(ReadFileIdentity(handle_.Get())),
      system_(std::move(system)) {}

std::wstring HeldFolder::EntryName(const std::string& path) const {
  if (path.size() <= path_.size() + 1 || path.compare(0, path_.size(), path_) != 0 ||
      path[path_.size()] != '\\')
    return {};
  std::string name = path.substr(path_.size() + 1);
  if (name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..")
    return {};
  try {
    return Widen(name);
  } catch (const EInOutError&) {
    return {};
  }
}

UniqueHandle HeldFolder::CreateNewFile(const std::string& prefix, std::string& path,
                                       unsigned& number) {
  std::uint16_t first = 0;
  if (!system_.random(&first, sizeof first))
    first = static_cast<std::uint16_t>(GetTickCount());
  struct Creation {
    const HeldFolder* folder;
    UniqueHandle made;
  } creation{this, {}};
  NewFileSystem system;
  system.context = &creation;
  system.createNew = [](void* context, const std::string& candidate) {
    Creation& state = *static_cast<Creation*>(context);
    std::wstring name = state.folder->EntryName(candidate);
    if (name.empty())
      return CreateNew::Failed;
    // Created, never opened: a name that exists is not emptied and reused. Written through this
    // very handle; its attributes are read for the file's identity.
    state.made = OpenRelative(state.folder->Handle(), name, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                              /*share=*/0, kFileCreate, kFileNonDirectoryFile);
    if (state.made.Valid())
      return CreateNew::Created;
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateNew::Exists
                                                                       : CreateNew::Failed;
  };
  number = CreateNumberedFile(path_, '\\', prefix, first, system, path);
  if (number == 0)
    creation.made.Reset();
  return std::move(creation.made);
}

UniqueHandle HeldFolder::OpenHeld(const std::string& path) const {
  std::wstring name = EntryName(path);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  return OpenRelative(handle_.Get(), name, GENERIC_READ, FILE_SHARE_READ, kFileOpen,
                      kFileNonDirectoryFile);
}

bool HeldFolder::Proves(HANDLE file, const FileIdentity& written) const {
  if (!IsKnownIdentity(written) || ReadFileIdentity(file) != written)
    return false;
  std::wstring folder = system_.finalPath(handle_.Get()), held = system_.finalPath(file);
  if (!folder.empty() && !held.empty())
    return DirectlyInside(held, folder);
  // Where the system gives no final path (Wine from about 260 characters on), both paths below
  // the root of the one volume they must share, by the same means.
  return identity_ && identity_->volumeSerial == written.volumeSerial &&
         DirectlyInside(system_.volumePath(file), system_.volumePath(handle_.Get()));
}

std::string HeldFolder::StartPath(const std::string& path) const {
  std::wstring name = EntryName(path);
  if (name.empty() || !identity_)
    return {};
  std::wstring folder = system_.finalPath(handle_.Get());
  if (folder.empty()) {
    // Where the system gives no final path (Wine from about 260 characters on): the folder's
    // path below its volume's root, on the drive of the name it was made under, once that drive
    // is proven to be the folder's volume.
    if (path_.size() < 3 || path_[1] != ':' || path_[2] != '\\')
      return {};
    UniqueHandle root(CreateFileW(Widen(path_.substr(0, 3)).c_str(), FILE_READ_ATTRIBUTES,
                                  kShareAll, /*security=*/nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, /*template=*/nullptr));
    std::optional<FileIdentity> volume = ReadFileIdentity(root.Get());
    std::wstring below = system_.volumePath(handle_.Get());
    if (!root.Valid() || !volume || volume->volumeSerial != identity_->volumeSerial ||
        below.empty() || below[0] != L'\\')
      return {};
    folder = Widen(path_.substr(0, 2)) + below;
  }
  return Narrow(WithoutLongPathPrefix(folder) + L"\\" + name);
}

bool HeldFolder::DeleteOwnFile(const std::string& path, const FileIdentity& made) noexcept {
  try {
    std::wstring name = EntryName(path);
    if (name.empty() || !IsKnownIdentity(made))
      return false;
    UniqueHandle file = OpenRelative(handle_.Get(), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                     kFileOpen, kFileNonDirectoryFile);
    if (!file.Valid())
      return GetLastError() == ERROR_FILE_NOT_FOUND; // gone already; any other failure is not
    std::optional<FileIdentity> found = ReadFileIdentity(file.Get());
    if (!found)
      return false; // what cannot be told is neither deleted nor taken as gone
    if (*found != made)
      return true; // not the loader's: left alone
    FILE_DISPOSITION_INFO disposition{/*DeleteFile=*/TRUE};
    return SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition,
                                      sizeof disposition) != FALSE;
  } catch (...) {
    return false;
  }
}

bool HeldFolder::Remove() noexcept {
  if (handle_.Valid()) {
    // Held for as long as anything is in it; let go only to be removed at once.
    if (!EmptyFolder(handle_.Get()))
      return false;
    handle_.Reset();
  }
  // The held handle shares no deleting, so the folder is opened again only once it is let go:
  // relative to its parent, the entry itself (not what a link put there would point to), and
  // deleted only while it is still the folder made.
  UniqueHandle folder = OpenRelative(parent_.Get(), name_, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                     kFileOpen, kFileDirectoryFile | kFileOpenForBackupIntent);
  bool removed;
  if (!folder.Valid()) {
    removed = GetLastError() == ERROR_FILE_NOT_FOUND;
  } else {
    std::optional<FileIdentity> found = ReadFileIdentity(folder.Get());
    if (!identity_ || !found)
      return false;
    FILE_DISPOSITION_INFO disposition{/*DeleteFile=*/TRUE};
    // Another folder under its name is not the loader's to remove.
    removed = *found != *identity_ ||
              SetFileInformationByHandle(folder.Get(), FileDispositionInfo, &disposition,
                                         sizeof disposition) != FALSE;
  }
  if (removed)
    parent_.Reset(); // nothing more to do in it: the parent is let go too
  return removed;
}

std::wstring TemporaryFolder() {
  using GetTempPath2WFunction = DWORD(WINAPI*)(DWORD, LPWSTR);
  // GetTempPath2W, where the system has it, gives a process running as the system a folder of
  // its own instead of the shared Windows folder.
  static auto getTempPath2 = reinterpret_cast<GetTempPath2WFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  // MAX_PATH + 1 is the documented largest answer; a larger one is still taken if it comes.
  std::wstring folder(MAX_PATH + 1, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto size = static_cast<DWORD>(folder.size());
    DWORD length = getTempPath2 != nullptr ? getTempPath2(size, folder.data())
                                           : GetTempPathW(size, folder.data());
    if (length == 0)
      return {};
    if (length < size) {
      folder.resize(length);
      return folder;
    }
    folder.resize(length); // the size asked for, its terminating zero included
  }
  return {};
}

std::wstring WindowsTemporaryFolder() {
  std::wstring windows = WindowsFolder();
  return windows.empty() ? windows : windows + L"Temp\\";
}

std::wstring SystemTemporaryFolder() {
  std::wstring windows = WindowsFolder();
  if (windows.empty())
    return {};
  // SystemTemp is made by the systems that have it for exactly this: a temporary folder of the
  // system's own. A link in its place could lead anywhere.
  DWORD attributes = GetFileAttributesW((windows + L"SystemTemp").c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return windows + L"SystemTemp\\";
  return windows + L"Temp\\";
}

bool KeepsAccessLists(DWORD flags) {
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

std::unique_ptr<HeldFolder> CreatePrivateFolder(const std::wstring& parent, const std::string& sddl,
                                                const FolderSystem& system, bool needsAccessLists,
                                                DWORD* refusal) {
  // The system's reason is taken where it is given: closing the parent's handle on the way out
  // may overwrite the thread's last error.
  auto refused = [refusal](DWORD reason) -> std::unique_ptr<HeldFolder> {
    if (refusal != nullptr)
      *refusal = reason;
    return nullptr;
  };
  SecurityDescriptor descriptor(sddl);
  if (!sddl.empty() && descriptor.Get() == nullptr)
    return nullptr; // never fall back to a folder the user's programs could write to
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.Get(), /*inherit=*/FALSE};
  // The parent is named once, here; every folder tried is made relative to this handle.
  UniqueHandle parentFolder;
  try {
    parentFolder = UniqueHandle(
        CreateFileW(SystemPath(Narrow(parent)).c_str(),
                    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    kShareAll, /*security=*/nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                    /*template=*/nullptr));
  } catch (const EInOutError&) {
    return nullptr; // a parent that is not WTF-8 names no folder
  }
  if (!parentFolder.Valid())
    return refused(GetLastError());
  // A volume without access lists would silently drop the descriptor that keeps the user's
  // programs out of a folder whose engine runs with administrator rights.
  DWORD flags = 0;
  if (needsAccessLists &&
      (!system.volumeFlags(parentFolder.Get(), flags) || !KeepsAccessLists(flags)))
    return nullptr;
  std::size_t randomBytes = PrivateFolderRandomBytes(parent.size());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::wstring name = RandomName(system, randomBytes);
    if (name.empty())
      return nullptr;
    UniqueHandle handle(system.createDirectory(
        parentFolder.Get(), name, descriptor.Get() != nullptr ? &attributes : nullptr));
    if (handle.Valid()) {
      auto folder = std::make_unique<HeldFolder>(Narrow(parent + name), std::move(parentFolder),
                                                 std::move(handle), name, system);
      // A folder that cannot be told apart from another could never be removed safely.
      if (!folder->Identity())
        return nullptr;
      return folder;
    }
    if (DWORD error = GetLastError(); error != ERROR_ALREADY_EXISTS)
      return refused(error);
  }
  return nullptr;
}

std::wstring PrivateFolderParent(ProcessRights rights) {
  // The user can redirect, rename or strip of access lists any folder of their own, TEMP
  // included; what runs with administrator rights runs only from a place they cannot. SystemTemp
  // is the system's alone: other administrators are kept out of it, as GetTempPath2W keeps them.
  if (rights.localSystem)
    return SystemTemporaryFolder();
  return NeedsProtectedFolder(rights) ? WindowsTemporaryFolder() : TemporaryFolder();
}

std::unique_ptr<HeldFolder> MakePrivateFolder(ProcessRights rights, const std::string& userSid,
                                              const FolderSystem& system) {
  std::wstring parent = PrivateFolderParent(rights), windowsTemp = WindowsTemporaryFolder();
  std::string sddl = setup::PrivateFolderSddl(rights, userSid);
  for (;;) {
    if (parent.empty())
      return nullptr;
    DWORD refusal = 0;
    std::unique_ptr<HeldFolder> folder =
        CreatePrivateFolder(parent, sddl, system, NeedsProtectedFolder(rights), &refusal);
    // A SystemTemp that turns the system away (its list changed, the folder made read-only) is
    // no reason to fail the install: the Windows folder's Temp is as closed to the user's
    // programs.
    if (folder || refusal != ERROR_ACCESS_DENIED || !rights.localSystem || parent == windowsTemp)
      return folder;
    parent = windowsTemp;
  }
}

std::unique_ptr<HeldFolder> MakePrivateFolder() {
  std::vector<BYTE> user = ProcessTokenInformation(TokenUser);
  return MakePrivateFolder(ProcessRightsOf(user), SidText(user), TheFolderSystem());
}

} // namespace setup::win32
