#include "platform/win32/universal_path.h"

#include "platform/win32/system_library.h"
#include "platform/win32/windows_api.h"

#include <vector>
#include <winnetwk.h>

namespace setup::win32 {

namespace {

constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
// Where the object manager keeps the session's drive letters; a SUBST drive links there to the
// folder it stands for.
constexpr std::wstring_view kDosDevicesPrefix = L"\\??\\";
// A path passes through at most this many drive letters; more is a loop of links.
constexpr int kMaxDriveHops = 8;

bool IsLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "X:\..." (either slash): a full path on a drive.
bool IsDrivePath(std::wstring_view path) {
  return path.size() >= 3 && IsLetter(path[0]) && path[1] == L':' &&
         (path[2] == L'\\' || path[2] == L'/');
}

// The folder a SUBST drive's target names ("\??\C:\folder" or "\??\UNC\server\share\folder"),
// without a closing backslash; empty for a target that is not such a link (a volume, a network
// redirector).
std::wstring SubstFolder(std::wstring_view target) {
  if (target.substr(0, kDosDevicesPrefix.size()) != kDosDevicesPrefix)
    return {};
  target.remove_prefix(kDosDevicesPrefix.size());
  std::wstring folder;
  if (target.substr(0, 4) == L"UNC\\")
    folder = L"\\\\" + std::wstring(target.substr(4));
  else if (target.size() >= 2 && IsLetter(target[0]) && target[1] == L':')
    folder = target;
  while (!folder.empty() && folder.back() == L'\\')
    folder.pop_back();
  return folder;
}

// `path`, a drive path, with its drive replaced by what it stands for; empty when it stands for
// nothing the system tells.
std::wstring TranslateDrive(const std::wstring& path, const DriveSystem& system) {
  std::wstring drive = path.substr(0, 2);
  std::wstring folder = SubstFolder(system.dosDevice(drive));
  if (!folder.empty())
    return folder + path.substr(2);
  return system.networkDrive(drive + L"\\") ? system.uncPath(path) : std::wstring();
}

std::wstring FirstDosDeviceTarget(const std::wstring& drive) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD length = QueryDosDeviceW(drive.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length != 0)
      return buffer.data(); // the first of the targets, each ending with a zero
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 65536)
      return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring NetworkUncPath(const std::wstring& path) {
  using GetUniversalNameFunction = DWORD(WINAPI*)(LPCWSTR, DWORD, LPVOID, LPDWORD);
  HMODULE mpr = LoadSystemLibrary(L"mpr.dll");
  auto getUniversalName =
      mpr == nullptr ? nullptr
                     : reinterpret_cast<GetUniversalNameFunction>(
                           reinterpret_cast<void*>(GetProcAddress(mpr, "WNetGetUniversalNameW")));
  if (getUniversalName == nullptr)
    return {};
  std::vector<BYTE> buffer(sizeof(UNIVERSAL_NAME_INFOW) + 2 * 1024);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto size = static_cast<DWORD>(buffer.size());
    DWORD result = getUniversalName(path.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
    if (result == NO_ERROR) {
      const wchar_t* name = reinterpret_cast<UNIVERSAL_NAME_INFOW*>(buffer.data())->lpUniversalName;
      return name != nullptr ? name : L"";
    }
    if (result != ERROR_MORE_DATA)
      return {};
    buffer.resize(size);
  }
  return {};
}

} // namespace

std::wstring UniversalPath(std::wstring_view path) {
  static const DriveSystem system{
      FirstDosDeviceTarget,
      [](const std::wstring& root) { return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE; },
      NetworkUncPath};
  return UniversalPath(path, system);
}

std::wstring UniversalPath(std::wstring_view path, const DriveSystem& system) {
  bool literal = path.substr(0, kLongPathPrefix.size()) == kLongPathPrefix &&
                 IsDrivePath(path.substr(kLongPathPrefix.size()));
  std::wstring translated(literal ? path.substr(kLongPathPrefix.size()) : path);
  for (int hop = 0; hop < kMaxDriveHops && IsDrivePath(translated); ++hop) {
    std::wstring next = TranslateDrive(translated, system);
    if (next.empty())
      break;
    translated = std::move(next);
  }
  if (!literal)
    return translated;
  if (translated.substr(0, 2) == L"\\\\")
    return std::wstring(kLongUncPrefix) + translated.substr(2);
  return std::wstring(kLongPathPrefix) + translated;
}

} // namespace setup::win32
