// Starting a program and waiting for it on Windows, with administrator rights when it asks for
// them.
#pragma once

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

#include <memory>
#include <shellapi.h>
#include <string>
#include <string_view>

namespace setup::win32 {

// CreateProcessW with `application` named explicitly (so the command line can never select
// another program), nothing inherited, shown normally; from a loader with administrator rights
// (or the system) with the environment EngineEnvironment gives, TEMP where EngineTemporaryFolder
// says. A refused start is what StartFailureOutcome (platform/start_failure.h) makes of the
// system's error; a command line longer than the system takes is Failed. `hold` (may be null) is
// dropped once CreateProcessW has returned. Waits serving the queue and reports the exit code.
ProgramRun RunProcessAndWait(const std::string& application, const std::string& commandLine,
                             std::unique_ptr<FileHold> hold = nullptr);

// The environment block `block` (variables, each ending with a zero, then one more zero) as an
// engine with administrator rights gets it, each of these in its sorted place and instead of the
// loader's own value:
// - NoDefaultCurrentDirectoryInExePath=1: a program the engine starts by a bare name
//   (CreateProcessW without an application) is never looked for in the current folder, which it
//   shares with the user (SearchPathW for a bare name still looks there: engines name programs by
//   their full paths);
// - TEMP and TMP set to `temporaryFolder`: what the engine unpacks goes to a folder the user's
//   programs cannot redirect, not to the user's own.
// A null `block` gives these variables alone.
std::wstring EngineEnvironment(const wchar_t* block, std::wstring_view temporaryFolder);

// The temporary folder of an engine with administrator rights started as `application`, a file
// of the loader's private folder: the folder that holds that folder, as `application` spells it
// and without a backslash at its end. For such a loader that is the system's temporary folder
// its folder was made in (PrivateFolderParent), which only administrators can rename or redirect.
std::wstring EngineTemporaryFolder(const std::wstring& application);

// ShellExecuteExW with the verb "runas": the system asks for the rights and builds the command
// line from the quoted application name and `parameters`; the program starts in the current
// folder `folder` (empty: the system's choice). A refused start is what
// ElevatedStartFailureOutcome makes of the shell's error (the user's No is Declined).
ProgramRun RunElevatedProcessAndWait(const std::string& application, const std::string& parameters,
                                     const std::string& folder);

// What the elevated start takes from the system, as plain functions. Tests put their own in.
struct ShellSystem {
  // The shell's start, as ShellExecuteExW does it: 0 when it started the program (with
  // `info.hProcess` set when it gives a process), otherwise the system's error code.
  DWORD (*start)(SHELLEXECUTEINFOW& info);
};

// The system's own: ShellExecuteExW, from shell32.dll loaded from the system folder once COM is
// initialised for it.
ShellSystem TheShellSystem();

// The same through `shell`.
ProgramRun RunElevatedProcessAndWait(const std::string& application, const std::string& parameters,
                                     const std::string& folder, const ShellSystem& shell);

} // namespace setup::win32
