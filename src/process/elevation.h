// Starting the loader's own file again with administrator rights, for an engine that requires
// them. What runs elevated is then made by the elevated process: the elevated copy validates the
// package, makes its own protected folder and writes its own engine there. The user sees the
// system's prompt for the rights with the name, icon and signature of the file they started.
// The copy starts in the first copy's current folder, so that relative paths in the command
// tail name the same files for it and its engine.
//
// The elevated copy is told that the user has already answered the startup prompt by a sign in
// front of the command tail and one blank: "/ELEVATED=<volume serial>-<file number>" in upper-case
// hexadecimal, with 8 and 16 digits for a FileIndex identity, 16 and 32 for a FileId one (the
// 128-bit id as one number). The numbers are the identity of the package the first copy opened:
// the running file can be renamed and another put in its place while the system's prompt is
// shown, so the elevated copy refuses a package whose identity differs. The sign counts only at
// the very front of the tail and only in a process that runs elevated; anywhere else the tail is
// left whole and reaches the engine as it is.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

// The sign for the package of `identity`.
std::string ElevationSign(FileIdentity identity);

// When `tail` (a command tail without leading blanks) starts with a sign followed by a blank or
// by nothing, removes the sign and that one blank and returns the identity the sign carries;
// otherwise leaves `tail` alone and returns nullopt.
std::optional<FileIdentity> TakeElevationSign(std::string& tail);

// Starts the package at `packagePath` with administrator rights, in the loader's current folder,
// both by their universal paths (so that the elevated session finds them without the user's
// drive letters), hands it the sign of `identity` and `tail`, and waits. Returns the run as the
// platform reports it when the copy started (Ended, EndedCodeUnknown, WaitFailed) or the user
// refused the rights (Declined: nothing was started); any other failed start raises
// MessageError(86).
ProgramRun RunElevatedCopy(Platform& platform, const std::string& packagePath,
                           FileIdentity identity, std::string_view tail);

} // namespace setup
