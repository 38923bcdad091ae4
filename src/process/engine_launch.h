// Handing over to the setup engine: naming the temporary file that receives it, building its
// command line, starting it and waiting until it has ended.
//
// The engine command line is the engine file's path, one blank, then the engine parameters
// "/ZK2 <loader path> <messages offset> <setup data offset> <payload offset> <command tail>".
// A path that holds a blank or another separator (codes 1 to 32) is written in double quotes so
// that an engine splitting its command line by the loader's own rules gets it whole; any other
// path is written as it is. The offsets are in decimal; the command tail is passed unchanged.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

inline constexpr const char* kTempFilePrefix = "INS";

// Creates a new, empty, uniquely named temporary file and stores its path in `path`. Returns the
// number the system used for the name, 0 on failure.
unsigned MakeTempFileName(Platform& platform, const std::string& prefix, std::string& path);

// A path as it stands in the engine command line: quoted when it holds a separator.
std::string EngineCommandLinePath(std::string_view path);

// The engine parameters, cut after 255 characters.
std::string BuildEngineParameters(std::string_view exePath, std::int32_t offsetMessages,
                                  std::int32_t offsetSetupData, std::int32_t offsetPayload,
                                  std::string_view commandTail);

// The engine file's path, a blank and the parameters, cut after 255 characters.
std::string BuildEngineCommandLine(std::string_view engineFile, std::string_view parameters);

// Starts the engine with its command line and returns once it has ended; its exit code is not
// used. A failed start raises MessageError(86).
void RunEngine(Platform& platform, const std::string& engineFile, const std::string& parameters);

} // namespace setup
