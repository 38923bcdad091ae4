// The frame of the loader's whole run: open the loader's own executable, prove the package in it
// is present and intact, run the installation, and on every way out close the package file and
// remove the temporary file and its folder before the one error box (if any) is shown.
#pragma once

#include "platform/platform.h"

namespace setup {

// Runs the loader on `platform` and returns its exit code: the engine's own when the engine ran
// (passed back by the elevated copy when the engine required administrator rights), 1602 when
// the user declined the startup prompt, 1 after an error was reported: in a box, or in the event
// log where no box can be seen or shown (a prompt nobody could answer, an exit code that could
// not be read and waits that kept failing among them). At most one error box is shown. The
// caller has registered the release of the messages (RegisterMessagesRelease).
int RunMainSequence(Platform& platform);

} // namespace setup
