// The one way a failure reaches the user: one error box with the exception's text, or, where no
// one could see a box, an entry in the system's event log; and a line on a redirected standard
// error in either case, for the script that started the loader.
#pragma once

#include "platform/platform.h"

#include <string_view>

namespace setup {

// What is recorded when the startup prompt would be asked where nobody can answer it: the
// loader neither waits nor takes the silence for a Yes.
inline constexpr const char* kPromptUnanswerableText =
    "This package asks before it installs, and nobody can answer here (the window station is "
    "not visible). Start it with /SP- to install without asking, or build the package with "
    "pkgtool build --skip-prompt.";

// What is shown when the system's policy forbids starting the engine from the loader's temporary
// folder: no text of the package's says so, and a bare start failure would send the user looking
// for a fault of the package.
inline constexpr const char* kStartRefusedByPolicyText =
    "A policy of this computer does not allow programs to run from the temporary folder, so the "
    "setup program cannot start. Ask your administrator to allow it.";

// Reports `text` (at most 255 characters) with a full stop added when its last character's code
// is above that of "." (a letter, a digit, "?", ":", any code above 0x7F), under message 62 as
// caption, or the system's default caption while the messages are not loaded:
// - first as one line on the standard error the loader was given (its line breaks as blanks);
// - then in a box (MB_ICONERROR, one OK button) where boxes are visible, returning when it is
//   closed, and otherwise in the event log.
// Takes no memory from the heap itself; failures of the box, the log and the line are not
// reported.
void ShowErrorBox(Platform& platform, std::string_view text);

} // namespace setup
