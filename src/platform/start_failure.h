// What a start that the system refused comes to: the system's error code (GetLastError after
// CreateProcessW, or the shell's answer to ShellExecuteExW) taken to the loader's StartOutcome.
// Portable, so that the host tests drive every code through it; only a real PC makes the system
// give most of them.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace setup {

// The system's error codes that are more than a failure to start, as winerror.h numbers them.
inline constexpr std::uint32_t kSystemErrorElevationRequired = 740; // ERROR_ELEVATION_REQUIRED
// ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY: a software restriction policy refused the program.
inline constexpr std::uint32_t kSystemErrorNoSaferUiByPolicy = 786;
inline constexpr std::uint32_t kSystemErrorCancelled = 1223; // ERROR_CANCELLED
// ERROR_ACCESS_DISABLED_BY_POLICY: a software restriction or application control policy refused
// the program.
inline constexpr std::uint32_t kSystemErrorAccessDisabledByPolicy = 1260;

// The outcome of a start that CreateProcessW refused with `error`: ElevationRequired for a
// program that asks for administrator rights, RefusedByPolicy where the system's policies forbid
// starting programs from where it lies (they refuse programs by their folder), Failed for every
// other code.
StartOutcome StartFailureOutcome(std::uint32_t error);

// The outcome of a start with the request for administrator rights that the shell refused with
// `error`: Declined when the user said no (ERROR_CANCELLED), Failed for every other code.
StartOutcome ElevatedStartFailureOutcome(std::uint32_t error);

} // namespace setup
