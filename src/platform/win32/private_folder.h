// The engine's private folder on Windows: a new folder with a random name in the temporary
// folder, created with the access list the process's rights call for (platform/folder_security).
#pragma once

#include "platform/folder_security.h"
#include "platform/win32/windows_api.h"

#include <cstddef>
#include <functional>
#include <string>

namespace setup::win32 {

// The rights of the running process, as its token tells them.
ProcessRights CurrentProcessRights();

// The SDDL the folder is created with, or empty when it simply takes the temporary folder's own.
std::string PrivateFolderSddl();

// What making the folder takes from the system: random bytes (false: none to give) and
// CreateDirectoryW (false with the reason in GetLastError). Tests put their own in.
struct FolderSystem {
  std::function<bool(void* bytes, std::size_t count)> random;
  std::function<bool(const std::wstring& path, SECURITY_ATTRIBUTES* attributes)> createDirectory;
};

// Creates a new folder inside `parent` (which ends with a backslash) with the descriptor the
// process's rights call for, and stores its path in `path`. Its name is "INS" and random bytes
// in hexadecimal (see PrivateFolderRandomBytes). A name that exists already is never reused: a
// new random name is tried, a bounded number of times. False when no folder could be made.
bool CreatePrivateFolder(const std::wstring& parent, std::wstring& path);

// The same with the descriptor `sddl` (empty: the parent's own) and the system's parts given.
bool CreatePrivateFolder(const std::wstring& parent, std::wstring& path, const std::string& sddl,
                         const FolderSystem& system);

} // namespace setup::win32
