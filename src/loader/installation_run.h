// The installation run: messages, setup data identifier, setup header, startup prompt, the
// engine written into a temporary file in a private folder and checked, the package file
// closed, the engine run.
//
// Returns the loader's exit code when the engine has ended (the engine's own), when the user
// declined (0) or when the prompt could not be shown (1); raises otherwise. Closing the package
// file and removing the temporary file and its folder on failure are left to the main sequence;
// their names are stored in the state the moment they exist.
#pragma once

#include "loader/loader_state.h"
#include "platform/platform.h"

namespace setup {

// Exit codes of the loader's own, beside the engine's.
inline constexpr int kExitDeclined = 0; // the user answered the startup prompt with No
inline constexpr int kExitFailed = 1;   // an error box was shown, or the prompt could not be

int RunInstallation(Platform& platform, LoaderState& state);

} // namespace setup
