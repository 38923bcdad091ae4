// DLLs the loader loads at run time come from the system folder and nowhere else: not from the
// folder the loader was started from (a downloads folder may hold anything), not from the
// current folder, not from PATH.
#pragma once

#include "platform/win32/windows_api.h"

namespace setup::win32 {

// Limits the process's DLL search to the system folder where the system allows it. Called once,
// before any DLL is loaded.
void RestrictDllSearch();

// Loads the system DLL `name` (a bare file name) from the system folder; null on failure.
HMODULE LoadSystemLibrary(const wchar_t* name);

} // namespace setup::win32
