#include "platform/win32/system_library.h"

#include <string>

namespace setup::win32 {

namespace {

// Set once SetDefaultDllDirectories took: the search flags below are then understood.
bool systemSearchAvailable = false;

} // namespace

void RestrictDllSearch() {
  // Looked up rather than imported, so that the loader still starts where it is missing.
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  auto setDefaultDllDirectories =
      reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  systemSearchAvailable = setDefaultDllDirectories != nullptr &&
                          setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
  if (!systemSearchAvailable)
    SetDllDirectoryW(L""); // takes at least the current folder out of the search
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (systemSearchAvailable)
    return LoadLibraryExW(name, /*file=*/nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Without the search flags: the DLL by its full path in the system folder. Its own
  // dependencies are then looked for in the system folder first, but after that still in the
  // Windows folder and the folders of PATH (the current folder is out, see RestrictDllSearch);
  // system DLLs find their dependencies in the system folder, so those are never reached.
  wchar_t folder[MAX_PATH + 1];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH)
    return nullptr;
  std::wstring path = std::wstring(folder, length) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), /*file=*/nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace setup::win32
