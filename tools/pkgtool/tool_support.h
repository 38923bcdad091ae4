// What every pkgtool command shares: its exit codes, the failure that ends a command with one
// line on stderr, reading inputs and (output_file.h) writing the output without touching any
// other file.
#pragma once

#include "output_file.h"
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

// Writes out what is left of standard output; fails with exit 1 when any of it was lost (a full
// disk, a closed pipe).
void FlushStandardOutput();

// Whether two paths name the same file (or would, once the second is written).
bool SameFile(const std::string& a, const std::string& b);

// share/<project> beside the bin folder pkgtool runs from, where an install puts the stubs and
// the default messages.
std::filesystem::path InstalledDataFolder();

// The path of a UTF-8 name, and the UTF-8 name of a path: every path pkgtool takes and prints
// is UTF-8, on Windows as well.
std::filesystem::path PathOf(const std::string& utf8);
std::string PathText(const std::filesystem::path& path);

// Fails with exit 2, naming `option`, when the UTF-8 text `name` is only blanks or holds a
// control character (C0, DEL or C1: a tab, a line break), which the prompt would show as a box
// or a break. Bytes that are not UTF-8 are left to the conversion, which names them.
void RequireVisibleName(const std::string& name, const std::string& option);

// The code page named by --codepage; fails with exit 2 unless it is one pkgtool can write.
unsigned CheckedCodePage(unsigned codePage);

} // namespace setup::pkgtool
