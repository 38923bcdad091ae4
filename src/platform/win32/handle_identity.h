// Which file an open handle names, as File::Identity tells it: one way of reading it for every
// handle of the platform, so that identities taken through different handles compare.
#pragma once

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

#include <optional>

namespace setup::win32 {

// The identity of the file open as `file`; nullopt when the system cannot tell it.
std::optional<FileIdentity> HandleIdentity(HANDLE file);

} // namespace setup::win32
