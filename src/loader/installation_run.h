// The installation run: messages, setup data identifier, setup header, startup prompt, the
// engine written into a temporary file in a private folder and checked, the package file
// closed, the engine run.
//
// Returns the loader's exit code when the engine has ended (the engine's own) or when the user
// declined (1602); raises otherwise, also when the prompt could not be shown, when the engine's
// exit code could not be read and when the waits for its end kept failing. An engine that
// requires administrator rights this process lacks sets `ElevationRequired` in the state instead
// (the exit code is then of no meaning), unless nobody could grant them here: that raises. Closing
// the package file, dropping the engine's hold and removing the temporary file and its folder are
// left to the main sequence; they are stored in the state the moment they exist.
#pragma once

#include "loader/loader_state.h"
#include "platform/platform.h"

namespace setup {

// Exit codes of the loader's own, beside the engine's.
// Any answer but Yes at the startup prompt: ERROR_INSTALL_USEREXIT, which tools that deploy
// software read as a cancel (0 would tell them the application was installed).
inline constexpr int kExitDeclined = 1602;
// An error was reported: in a box, or in the event log where no box can be seen or shown.
inline constexpr int kExitFailed = 1;

int RunInstallation(Platform& platform, LoaderState& state);

} // namespace setup
