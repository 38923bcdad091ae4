// The files the engine runs from: a private folder of the loader's own in the system's folder
// for temporary files, and in it the file the engine is written to. Both exist only while the
// engine is written and run; their removal outlasts a moment in which the file is still held
// (a virus scanner looking at a fresh program, an engine process that has not quite gone).
#pragma once

#include "platform/platform.h"

#include <string>

namespace setup {

inline constexpr const char* kTempFilePrefix = "INS";

// A failed removal is tried again after each pause until the time is up, then given up.
inline constexpr unsigned kRemovalRetryPauseMs = 100;
inline constexpr unsigned kRemovalRetryTimeMs = 2000;

// Creates the engine's private folder and stores its path in `folder`; false on failure.
bool MakeEngineFolder(Platform& platform, std::string& folder);

// Creates a new, empty, uniquely named temporary file in `folder` and stores its path in `path`.
// Returns the number the system used for the name, 0 on failure.
unsigned MakeTempFileName(Platform& platform, const std::string& folder, const std::string& prefix,
                          std::string& path);

// Deletes the file at `path`, trying again while it is busy; true once it is gone. The message
// queue stays served while it waits. Never throws.
bool DeleteEngineFile(Platform& platform, const std::string& path) noexcept;

// Removes the (empty) folder at `path` the same way.
bool RemoveEngineFolder(Platform& platform, const std::string& path) noexcept;

} // namespace setup
