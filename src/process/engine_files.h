// The files the engine runs from: a private folder of the loader's own in the system's folder
// for temporary files, and in it the file the engine is written to. Both exist only while the
// engine is written and run; their removal outlasts a moment in which the file is still held
// (a virus scanner looking at a fresh program, an engine process that has not quite gone).
#pragma once

#include "platform/platform.h"
#include "platform/private_names.h"

#include <memory>
#include <string>

namespace setup {

inline constexpr const char* kTempFilePrefix = kPrivateNamePrefix.data();

// A failed removal is tried again after each pause until the time is up, then given up.
inline constexpr unsigned kRemovalRetryPauseMs = 100;
inline constexpr unsigned kRemovalRetryTimeMs = 2000;

// Creates a new, empty, uniquely named temporary file in `folder`, open for writing, and stores
// its path in `path` and the open file in `file`. Returns the number the system used for the
// name, 0 on failure (then `path` is empty and `file` null).
unsigned MakeTempFileName(PrivateFolder& folder, const std::string& prefix, std::string& path,
                          std::unique_ptr<File>& file);

// Deletes the file at `path`, trying again while it is busy; true once it is gone. The message
// queue stays served while it waits. Never throws.
bool DeleteEngineFile(Platform& platform, const std::string& path) noexcept;

// The same for the engine file at `path` in `folder`, made with the identity `made`: deleted only
// while it is that file (PrivateFolder::DeleteOwnFile); true once no file of the loader's is
// left there.
bool DeleteEngineFile(Platform& platform, PrivateFolder& folder, const std::string& path,
                      const FileIdentity& made) noexcept;

// Removes the (empty) private folder the same way, letting it go once it is removed.
bool RemoveEngineFolder(Platform& platform, PrivateFolder& folder) noexcept;

} // namespace setup
