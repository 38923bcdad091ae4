// pkgtool's view of the system: the paths it takes and prints (UTF-8 on every system), the
// inputs it reads, the folder an install puts its data in, standard output, and the files it
// writes. Everything that differs between Windows and the other systems is beneath this file
// (tool_system_backend.h); the commands above it are the same code everywhere. Every failure is a
// ToolError with the exit code each function names.
#pragma once

#include "pe/byte_access.h"
#include "tool_error.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace setup::pkgtool {

using pe::Bytes;

// The path of a UTF-8 name, and the UTF-8 name of a path: every path pkgtool takes and prints
// is UTF-8, on Windows as well.
std::filesystem::path PathOf(const std::string& utf8);
std::string PathText(const std::filesystem::path& path);

// Fails with exit 3 when `path` is a folder or cannot be opened; `what` names the input
// ("--engine", "the package").
void RequireReadableFile(const std::string& path, const std::string& what);

// The bytes of the file at `path`; fails with exit 3 as RequireReadableFile does.
Bytes ReadInput(const std::string& path, const std::string& what);

// Whether two paths name the same file (or would, once the second is written).
bool SameFile(const std::string& a, const std::string& b);

// share/<project> beside the bin folder pkgtool runs from, where an install puts the stubs and
// the default messages.
std::filesystem::path InstalledDataFolder();

// The Windows build of the same tree beside the build pkgtool runs from, when it runs from a
// build tree (build/host/tools/pkgtool, build/windows-x86/bin/pkgtool.exe): the folder of the
// preset `preset` (windows-x86, windows) next to its own build folder. nullopt after an install.
std::optional<std::filesystem::path> BuildTreeFolder(const std::string& preset);

// Writes out what is left of standard output; fails with exit 1 when any of it was lost (a full
// disk, a closed pipe).
void FlushStandardOutput();

// The files pkgtool writes. The file at the output's path is always either the old one or the
// whole new one: the new bytes go to a file of their own in the same folder, are flushed to the
// disk, take over the old file's mode (and owner and group, where pkgtool may give them) and
// only then take its place in one rename. Where the filesystem has unnamed files (Linux's
// O_TMPFILE), the new file has no name until that moment, so however pkgtool ends before it,
// nothing is left. Elsewhere the new file has a name beside the output, removed on every way out
// pkgtool can catch: a failed write, a file-size limit (which then fails the write), and the
// signals that end a program (SIGTERM, SIGINT, SIGHUP, ...). What no program can catch (SIGKILL,
// a power cut, TerminateProcess on Windows) may leave that named file behind.

// How the new file is made before it takes the output's place.
enum class NewFile {
  kUnnamedWhereSupported, // unnamed, where the filesystem allows it; named otherwise
  kNamed,                 // named beside the output, as on a filesystem without unnamed files
};

// Fails with exit 2 for "-" (outputs are files, never standard output), and with exit 1 when
// `path` exists but is not a regular file (a folder, a device, a FIFO, or a link to one) or is
// read-only, or when the folder it would go into does not exist or is no folder, so that a
// command can say so before it does its work.
void RequireReplaceableOutput(const std::string& path);

// An input of a command, named by its option ("--engine") and the path it was given.
using NamedInput = std::pair<std::string, std::optional<std::string>>;

// Fails with exit 2 when `output` (given as -o) is the same file as one of `inputs`, naming it:
// "-o 'x' is the same file as --engine 'y'".
void RequireDistinctOutput(const std::string& output, const std::vector<NamedInput>& inputs);

// Writes `size` bytes to `path` as described above, so no file but `path` is ever
// touched and a failure leaves nothing behind. A symbolic link is followed: the file it leads
// to is replaced, the link kept. Fails as RequireReplaceableOutput does before anything is
// written, and with exit 1 and the system's reason when the write fails.
void WriteOutput(const std::string& path, const void* data, std::size_t size,
                 NewFile kind = NewFile::kUnnamedWhereSupported);

} // namespace setup::pkgtool
