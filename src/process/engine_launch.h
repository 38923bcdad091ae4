// Handing over to the setup engine: building its command line, starting it and waiting until it
// has ended.
//
// The engine command line is the engine file's path, one blank, then the engine parameters
// "/ZK2 <loader path> <messages offset> <setup data offset> <payload offset> <command tail>".
// A path that holds a blank or another separator (codes 1 to 32) is written in double quotes so
// that an engine splitting its command line by the loader's own rules gets it whole; any other
// path is written as it is. A path is written so that an engine reading its command line in the
// ANSI code page can open it too: as it is where that code page can represent it, otherwise in
// its short form. The offsets are in decimal; the command tail is passed unchanged. Nothing is
// cut: a command line longer than the system takes is not started.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace setup {

// A path as it stands in the engine command line: quoted when it holds a separator.
std::string EngineCommandLinePath(std::string_view path);

// The form of `path` to write for the engine: `path` itself when the ANSI code page represents
// it; otherwise its short form when that exists and the code page represents it; otherwise
// `path` (the engine can still open it through the wide API).
std::string PathForEngine(Platform& platform, const std::string& path);

// The engine parameters, with `exePath` written as EngineCommandLinePath writes it.
std::string BuildEngineParameters(std::string_view exePath, std::int32_t offsetMessages,
                                  std::int32_t offsetSetupData, std::int32_t offsetPayload,
                                  std::string_view commandTail);

// The engine file's path, a blank and the parameters.
std::string BuildEngineCommandLine(std::string_view engineFile, std::string_view parameters);

// Starts the engine file at `engineFile` with `parameters` and waits until it has ended. `hold`
// keeps the file as it was written until the start has returned. A path that is too long to
// start a program by is started by its short form. Returns the run as the platform reports it
// when the engine started (Ended, EndedCodeUnknown, WaitFailed) or was not started for a reason
// the loader answers itself (ElevationRequired, RefusedByPolicy). Raises MessageError(86) when it
// cannot be started for any other reason (a path too long with no short form that fits
// included).
ProgramRun RunEngine(Platform& platform, const std::string& engineFile,
                     const std::string& parameters, std::unique_ptr<FileHold> hold);

} // namespace setup
