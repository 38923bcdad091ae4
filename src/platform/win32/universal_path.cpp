/*
 * Answers questions about drive letters by asking Windows afresh on each call, with no state kept
 * in the object. Text goes in through Widen and comes out through Narrow, so a path that is not
 * WTF-8 throws, while a failed query gives an empty string, or false for the drive type. The
 * queries that return text retry with a larger buffer, within a limit.
 */
#include "platform/win32/universal_path.h"

#include "platform/win32/system_library.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

#include <vector>
#include <winnetwk.h>

namespace setup::win32 {

std::string Win32Drives::DriveTarget(const std::string& drive) {
  std::wstring wideDrive = Widen(drive);
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD length =
        QueryDosDeviceW(wideDrive.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length != 0)
      return Narrow(buffer.data()); // the first of the targets, each ending with a zero
    // Doubling from 261 units, the last size tried is 66816, the first to reach 65536.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 65536)
      return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool Win32Drives::IsNetworkDrive(const std::string& root) {
  return GetDriveTypeW(Widen(root).c_str()) == DRIVE_REMOTE;
}

std::string Win32Drives::UncPath(const std::string& path) {
  using GetUniversalNameFunction = DWORD(WINAPI*)(LPCWSTR, DWORD, LPVOID, LPDWORD);
  HMODULE mpr = LoadSystemLibrary(L"mpr.dll");
  auto getUniversalName =
      mpr == nullptr ? nullptr
                     : reinterpret_cast<GetUniversalNameFunction>(
                           reinterpret_cast<void*>(GetProcAddress(mpr, "WNetGetUniversalNameW")));
  if (getUniversalName == nullptr)
    return {};
  std::wstring widePath = Widen(path);
  std::vector<BYTE> buffer(sizeof(UNIVERSAL_NAME_INFOW) + 2 * 1024);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto size = static_cast<DWORD>(buffer.size());
    DWORD result =
        getUniversalName(widePath.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
    if (result == NO_ERROR) {
      // The name lies in the same buffer behind the structure, so it is copied out before the
      // buffer goes.
      const wchar_t* name = reinterpret_cast<UNIVERSAL_NAME_INFOW*>(buffer.data())->lpUniversalName;
      return name != nullptr ? Narrow(name) : std::string();
    }
    if (result != ERROR_MORE_DATA)
      return {};
    buffer.resize(size);
  }
  return {};
}

} // namespace setup::win32
