// The installation run: messages, setup data identifier, setup header, startup prompt, the
// engine written into a temporary file and checked, the package file closed, the engine run.
//
// Returns normally when the engine has ended or the user declined; raises otherwise. Closing the
// package file and deleting the temporary file on failure are left to the main sequence; the
// temporary file's name is stored in the state the moment it exists.
#pragma once

#include "loader/loader_state.h"
#include "platform/platform.h"

namespace setup {

void RunInstallation(Platform& platform, LoaderState& state);

} // namespace setup
