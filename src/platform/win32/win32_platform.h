// The loader's platform on Windows, over the wide ("W") Win32 functions.
#pragma once

#include "platform/platform.h"

#include <memory>

namespace setup {

// Makes the Windows platform. First limits the DLL search to the system folder, so that DLLs
// lying beside the loader (in a downloads folder, say) are never loaded.
std::unique_ptr<Platform> MakeWin32Platform();

} // namespace setup
