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

ProcessRights RightsOf(const std::vector<BYTE>& user) {
  ProcessRights rights;
  std::vector<BYTE> elevation = ProcessTokenInformation(TokenElevation);
  if (elevation.size() >= sizeof(TOKEN_ELEVATION))
    rights.elevated = reinterpret_cast<TOKEN_ELEVATION*>(elevation.data())->TokenIsElevated != 0;
  if (User(user) != nullptr)
    rights.localSystem = IsWellKnownSid(User(user)->User.Sid, WinLocalSystemSid);
  return rights;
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

// The name the native file functions take for a path as SystemPath gives it: the DOS device
// prefixes become "\??\", a share path "\??\UNC\server\share\...", a drive path "\??\X:\...".
std::wstring NativePath(const std::wstring& path) {
  if (HasDevicePrefix(path))
    return L"\\??\\" + path.substr(4);
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\')
    return L"\\??\\UNC\\" + path.substr(2);
  return L"\\??\\" + path;
}

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                              PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                              ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(NTSTATUS);

// From the native headers the Win32 ones leave out.
constexpr ULONG kFileCreate = 0x2;                 // FILE_CREATE: fail if it exists
constexpr ULONG kFileDirectoryFile = 0x1;          // FILE_DIRECTORY_FILE
constexpr ULONG kFileSynchronousIoNonalert = 0x20; // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kFileOpenForBackupIntent = 0x4000; // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG kObjCaseInsensitive = 0x40;        // OBJ_CASE_INSENSITIVE

// CreateDirectoryW without the close: the system's own create of a folder, with the handle
// kept. Access: list and traverse it, read its attributes and descriptor; not DELETE, which
// would keep every other program (the engine among them) from opening the folder unless it
// shared deleting.
HANDLE CreateAndOpenDirectory(const std::wstring& path, SECURITY_ATTRIBUTES* attributes) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto createFile = ntdll == nullptr
                        ? nullptr
                        : reinterpret_cast<NtCreateFileFunction>(
                              reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
  auto toDosError = ntdll == nullptr
                        ? nullptr
                        : reinterpret_cast<RtlNtStatusToDosErrorFunction>(reinterpret_cast<void*>(
                              GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  std::wstring native = NativePath(path);
  if (createFile == nullptr || toDosError == nullptr || native.size() * 2 > 0xFFFE) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING name;
  name.Buffer = native.data();
  name.Length = name.MaximumLength = static_cast<USHORT>(native.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES object{};
  object.Length = sizeof object;
  object.ObjectName = &name;
  object.Attributes = kObjCaseInsensitive;
  object.SecurityDescriptor = attributes != nullptr ? attributes->lpSecurityDescriptor : nullptr;
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  NTSTATUS result = createFile(
      &handle,
      FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
      &object, &status, /*allocationSize=*/nullptr, FILE_ATTRIBUTE_NORMAL,
      /*share=*/FILE_SHARE_READ | FILE_SHARE_WRITE, kFileCreate,
      kFileDirectoryFile | kFileSynchronousIoNonalert | kFileOpenForBackupIntent,
      /*extendedAttributes=*/nullptr, 0);
  if (result < 0) {
    SetLastError(toDosError(result)); // a name that exists: ERROR_ALREADY_EXISTS
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// The path of the open file or folder as the system resolves it now; empty when it cannot.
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

ProcessRights CurrentProcessRights() {
  return RightsOf(ProcessTokenInformation(TokenUser));
}

std::string PrivateFolderSddl() {
  std::vector<BYTE> user = ProcessTokenInformation(TokenUser);
  return setup::PrivateFolderSddl(RightsOf(user), SidText(user));
}

FolderSystem TheFolderSystem() {
  return {[](void* bytes, std::size_t count) {
            return RtlGenRandom(bytes, static_cast<ULONG>(count)) != FALSE;
          },
          CreateAndOpenDirectory};
}

UniqueHandle HeldFolder::CreateNewFile(const std::string& prefix, std::string& path,
                                       unsigned& number) {
  std::uint16_t first = 0;
  if (!system_.random(&first, sizeof first))
    first = static_cast<std::uint16_t>(GetTickCount());
  UniqueHandle made;
  auto createNew = [&made](const std::string& candidate) {
    std::wstring systemPath;
    try {
      systemPath = SystemPath(candidate);
    } catch (const EInOutError&) {
      return CreateNew::Failed;
    }
    // CREATE_NEW: a name that exists is never opened, let alone emptied and reused. Written
    // through this very handle; its attributes are read for the file's identity.
    made = UniqueHandle(::CreateFileW(systemPath.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                      /*share=*/0, /*security=*/nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, /*template=*/nullptr));
    if (made.Valid())
      return CreateNew::Created;
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateNew::Exists
                                                                       : CreateNew::Failed;
  };
  number = CreateNumberedFile(path_, '\\', prefix, first, createNew, path);
  if (number == 0)
    made.Reset();
  return made;
}

UniqueHandle HeldFolder::OpenHeld(const std::string& path) {
  return UniqueHandle(::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    /*security=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    /*template=*/nullptr));
}

bool HeldFolder::Proves(HANDLE file, const FileIdentity& written) const {
  if (ReadFileIdentity(file) != written)
    return false;
  std::wstring folder = FinalPath(handle_.Get()), held = FinalPath(file);
  if (!folder.empty() && !held.empty())
    return DirectlyInside(held, folder);
  // Where the system gives no final path (Wine from about 260 characters on), both paths below
  // the root of the one volume they must share, by the same means.
  std::optional<FileIdentity> folderIdentity = ReadFileIdentity(handle_.Get());
  return folderIdentity && folderIdentity->volumeSerial == written.volumeSerial &&
         DirectlyInside(VolumePath(file), VolumePath(handle_.Get()));
}

bool HeldFolder::DeleteOwnFile(const std::string& path, const FileIdentity& made) noexcept {
  try {
    UniqueHandle file(::CreateFileW(SystemPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    /*security=*/nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, /*template=*/nullptr));
    if (!file.Valid()) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if (ReadFileIdentity(file.Get()) != made)
      return true; // not the loader's: left alone
    FILE_DISPOSITION_INFO disposition{/*DeleteFile=*/TRUE};
    return SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition,
                                      sizeof disposition) != FALSE;
  } catch (...) {
    return false;
  }
}

bool HeldFolder::Remove() noexcept {
  try {
    std::wstring path = SystemPath(path_);
    if (handle_.Valid()) {
      // Held for as long as anything is in it; let go only to be removed at once.
      WIN32_FIND_DATAW found;
      HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
      bool empty = search != INVALID_HANDLE_VALUE;
      if (empty) {
        do {
          std::wstring_view name = found.cFileName;
          empty = name == L"." || name == L"..";
        } while (empty && FindNextFileW(search, &found));
        FindClose(search);
      }
      if (!empty)
        return false;
      handle_.Reset();
    }
    return RemoveDirectoryW(path.c_str()) != FALSE;
  } catch (...) {
    return false;
  }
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

std::unique_ptr<HeldFolder> CreatePrivateFolder(const std::wstring& parent, const std::string& sddl,
                                                const FolderSystem& system) {
  SecurityDescriptor descriptor(sddl);
  if (!sddl.empty() && descriptor.Get() == nullptr)
    return nullptr; // never fall back to a folder the user's programs could write to
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.Get(), /*inherit=*/FALSE};
  std::size_t randomBytes = PrivateFolderRandomBytes(parent.size());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::wstring name = RandomName(system, randomBytes);
    if (name.empty())
      return nullptr;
    std::wstring candidate = parent + name;
    UniqueHandle handle;
    try {
      handle = UniqueHandle(system.createDirectory(
          SystemPath(Narrow(candidate)), descriptor.Get() != nullptr ? &attributes : nullptr));
    } catch (const EInOutError&) {
      return nullptr; // a parent that is not WTF-8 names no folder
    }
    if (handle.Valid())
      return std::make_unique<HeldFolder>(Narrow(candidate), std::move(handle), system);
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return nullptr;
  }
  return nullptr;
}

std::unique_ptr<HeldFolder> MakePrivateFolder(ProcessRights rights, const std::string& userSid,
                                              const FolderSystem& system) {
  // The same place whatever the rights: users and administrators set TMP on purpose.
  std::wstring parent = TemporaryFolder();
  if (parent.empty())
    return nullptr;
  return CreatePrivateFolder(parent, setup::PrivateFolderSddl(rights, userSid), system);
}

std::unique_ptr<HeldFolder> MakePrivateFolder() {
  std::vector<BYTE> user = ProcessTokenInformation(TokenUser);
  return MakePrivateFolder(RightsOf(user), SidText(user), TheFolderSystem());
}

} // namespace setup::win32
