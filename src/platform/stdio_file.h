// Files over the C library's streams, for the host build's tools and tests. Failures are mapped
// from errno to the Windows error code the same failure would give, so that the texts are the
// ones a loader user would see.
#pragma once

#include "platform/platform.h"

#include <memory>
#include <string>

namespace setup {

enum class StdioMode { Read, Create };

// Opens `path` for reading, or creates (empties) it for writing; throws EInOutError.
std::unique_ptr<File> OpenStdioFile(const std::string& path, StdioMode mode);

} // namespace setup
