// The engine's private folder on Windows: a new folder with a random name in the temporary
// folder, created with the access list the process's rights call for (platform/folder_security).
#pragma once

#include "platform/folder_security.h"

#include <string>

namespace setup::win32 {

// The rights of the running process, as its token tells them.
ProcessRights CurrentProcessRights();

// The SDDL the folder is created with, or empty when it simply takes the temporary folder's own.
std::string PrivateFolderSddl();

// Creates a new folder inside `parent` (which ends with a backslash) and stores its path in
// `path`. A name that exists already is never reused: a new random name is tried, a bounded
// number of times. False when no folder could be made.
bool CreatePrivateFolder(const std::wstring& parent, std::wstring& path);

} // namespace setup::win32
