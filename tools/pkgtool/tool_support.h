// What every pkgtool command shares: its exit codes, the failure that ends a command with one
// line on stderr, reading inputs and writing the output without touching any other file.
#pragma once

#include "pe/byte_access.h"

#include <filesystem>
#include <optional>
#include <string>

namespace setup::pkgtool {

using pe::Bytes;

enum ExitCode { kOk = 0, kWriteFailed = 1, kUsage = 2, kUnreadable = 3, kDamaged = 4 };

// A failure that ends the command: main prints "pkgtool: <message>" and exits with `code`.
struct Failure {
  ExitCode code;
  std::string message;
};

[[noreturn]] void Fail(ExitCode code, const std::string& message);

// Fails with exit 3 when `path` is a folder or cannot be opened; `what` names the input
// ("--engine", "the package").
void RequireReadableFile(const std::string& path, const std::string& what);

// The bytes of the file at `path`; fails with exit 3 as RequireReadableFile does.
Bytes ReadInput(const std::string& path, const std::string& what);

// Writes `size` bytes to `path` through a new file of a unique name in the same folder, renamed
// into place at the end, so no file but `path` is ever touched and a failure leaves nothing
// behind. Fails with exit 1 and the system's reason.
void WriteOutput(const std::string& path, const void* data, std::size_t size);

// Whether two paths name the same file (or would, once the second is written).
bool SameFile(const std::string& a, const std::string& b);

// share/<project> beside the bin folder pkgtool runs from, where an install puts the stubs and
// the default messages.
std::filesystem::path InstalledDataFolder();

// The path of a UTF-8 name, and the UTF-8 name of a path: every path pkgtool takes and prints
// is UTF-8, on Windows as well.
std::filesystem::path PathOf(const std::string& utf8);
std::string PathText(const std::filesystem::path& path);

// The code page named by --codepage; fails with exit 2 unless it is one pkgtool can write.
unsigned CheckedCodePage(unsigned codePage);

} // namespace setup::pkgtool
