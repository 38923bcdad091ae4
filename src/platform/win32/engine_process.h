// Starting a program and waiting for it on Windows, with administrator rights when it asks for
// them.
#pragma once

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

#include <memory>
#include <shellapi.h>
#include <string>

namespace setup::win32 {

// CreateProcessW with `application` named explicitly (so the command line can never select
// another program), nothing inherited, shown normally; from a loader with administrator rights
// (or the system) with the environment EngineEnvironment gives. A refused start is what
// StartFailureOutcome (platform/start_failure.h) makes of the system's error; a command line
// longer than the system takes is Failed. `hold` (may be null) is dropped once CreateProcessW
// has returned. Waits serving the queue and reports the exit code.
ProgramRun RunProcessAndWait(const std::string& application, const std::string& commandLine,
                             std::unique_ptr<FileHold> hold = nullptr);

// The environment block `block` (variables, each ending with a zero, then one more zero) with
// NoDefaultCurrentDirectoryInExePath set, in its sorted place: a program started by a bare name
// (CreateProcessW without an application, SearchPathW for a program) is then never looked for
// in the current folder, which an engine with administrator rights shares with the user. A null
// `block` gives the variable alone.
std::wstring EngineEnvironment(const wchar_t* block);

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
