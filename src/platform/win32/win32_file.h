// A file of the Windows platform: read and written through one handle, Win32 error codes made
// EInOutError in one place. The loader's platform and the engine kit open their files through it.
#pragma once

#include "platform/platform.h"
#include "platform/win32/held_path.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

#include <memory>
#include <string>

namespace setup::win32 {

// EInOutError for the system's error `code`: disk full and the end of the file by the loader's
// own numbers, every other code as the system's.
[[noreturn]] void ThrowIoError(DWORD code);
[[noreturn]] void ThrowLastIoError();

// `handle` as a File. `held` holds the folders of its path, let go right after the file on Close.
std::unique_ptr<File> MakeFile(UniqueHandle handle, HeldPath held = {});

// Opens an existing file for reading, shared for reading only: while the handle is open, nobody
// can write, rename or delete the file.
UniqueHandle OpenForReading(const std::string& path);

} // namespace setup::win32
