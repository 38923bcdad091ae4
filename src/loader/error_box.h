// The one way a failure reaches the user: one error box with the exception's text, or, where no
// one could see a box, an entry in the system's event log; and a line on a redirected standard
// error in either case, for the script that started the loader. Each kind of failure has its
// number (errors/failure_ids.h): the event's ID and the line's "setup.exe: error 110: ".
#pragma once

#include "errors/failure_ids.h"
#include "platform/platform.h"

#include <string_view>

namespace setup {

// Built-in texts for what only the loader itself can say; the package has no message for them.
// When the startup prompt would be asked where nobody can answer it: the loader neither waits
// nor takes the silence for a Yes.
inline constexpr const char* kPromptUnanswerableText =
    "This package asks before it installs, and nobody can answer here (nobody sees the window "
    "station it runs on). Start it with /SP- to install without asking, or build the package "
    "with pkgtool build --skip-prompt.";
// When the engine requires administrator rights where nobody could grant them.
inline constexpr const char* kElevationUnanswerableText =
    "This package must be started with administrator rights: its setup engine requires them, "
    "and nobody can grant them here (nobody sees the window station it runs on). Start it as an "
    "administrator or as the system account.";
// When the startup prompt's box could not be shown at all.
inline constexpr const char* kPromptNotShownText =
    "The startup prompt could not be shown, so nothing was installed. Start the package with "
    "/SP- to install without asking.";
// When the waits for the engine's end kept failing; the engine's folder follows, in quotes.
inline constexpr const char* kEngineWaitFailedText =
    "The setup engine may still be running: the waits for its end kept failing. Its temporary "
    "file and folder may stay behind: ";
inline constexpr const char* kEngineCodeUnknownText =
    "The setup engine has ended, but its exit code could not be read.";
inline constexpr const char* kElevatedWaitFailedText =
    "The copy of this package that runs with administrator rights may still be running: the "
    "waits for its end kept failing. Its setup engine's temporary file and folder may stay "
    "behind.";
inline constexpr const char* kElevatedCodeUnknownText =
    "The copy of this package that runs with administrator rights has ended, but its exit code "
    "could not be read.";

// What is shown when the system's policy forbids starting the engine from the loader's temporary
// folder: no text of the package's says so, and a bare start failure would send the user looking
// for a fault of the package.
inline constexpr const char* kStartRefusedByPolicyText =
    "A policy of this computer does not allow programs to run from the temporary folder, so the "
    "setup program cannot start. Ask your administrator to allow it.";

// Raises an Exception of failure `id` with `text`, followed by `quoted` in double quotes when it
// is not empty (a path, as box text), cut to 255 characters.
[[noreturn]] void RaiseLoaderError(FailureId id, std::string_view text,
                                   std::string_view quoted = {});

// Reports failure `id` with `text` (at most 255 characters) for the package at `packagePath`
// (WTF-8; may be empty). The text gets a full stop when its last character's code is above that
// of "." (a letter, a digit, "?", ":", any code above 0x7F) and message 62 as caption, or the
// system's default caption while the messages are not loaded:
// - first in a box (MB_ICONERROR, one OK button) where boxes are visible, returning when it is
//   closed; where they are not, where the box could not be shown, and for the failures
//   RecordedOnly names (errors/failure_ids.h), in the event log;
// - then as one line on the standard error the loader was given, "<file name>: error <id>: "
//   and the text with its line breaks as blanks, written with a bounded wait.
// Takes no memory from the heap itself; failures of the box, the log and the line are not
// reported.
void ReportError(Platform& platform, FailureId id, std::string_view text,
                 std::string_view packagePath);

} // namespace setup
