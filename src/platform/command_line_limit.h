// How long a command line Windows takes. The loader's command lines are WTF-8; the system counts
// them in the UTF-16 code units it receives them in.
#pragma once

#include <cstddef>
#include <string_view>

namespace setup {

// The longest command line Windows accepts, in UTF-16 code units, its terminating zero included.
inline constexpr std::size_t kMaxCommandLineUnits = 32767;

// Whether `commandLine` fits the system's limit together with its terminating zero. Throws
// EInOutError(kIoInvalidName) when `commandLine` is not WTF-8 (see Wtf8ToUtf16).
bool FitsCommandLineLimit(std::string_view commandLine);

} // namespace setup
