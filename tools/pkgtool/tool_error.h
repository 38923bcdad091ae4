// How a pkgtool command ends when it cannot do its work: its exit code and one line on stderr,
// "pkgtool: <line>". Every failure of every command is a ToolError; what the libraries beneath
// raise becomes one in a single place (CurrentToolError), so that main reports them all alike.
#pragma once

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace setup::pkgtool {

enum ExitCode { kOk = 0, kWriteFailed = 1, kUsage = 2, kUnreadable = 3, kDamaged = 4 };

// What each exit code means, in the order of the codes: `pkgtool --help` prints this table, and
// a test holds the table in docs/pkgtool.md to it.
struct ExitCodeMeaning {
  ExitCode code;
  const char* meaning;
};
inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kOk, "done"},
    {kWriteFailed, "the output could not be written (a file, or standard output), or pkgtool ran "
                   "out of memory"},
    {kUsage, "a usage error, or an input that cannot work (the message says which option to "
             "change)"},
    {kUnreadable, "an input could not be read"},
    {kDamaged, "the package is damaged (or the messages file given to messages decompile)"},
};
// Every code has its row, in order; kDamaged is the last code.
static_assert([] {
  for (std::size_t i = 0; i < std::size(kExitCodeMeanings); ++i)
    if (kExitCodeMeanings[i].code != static_cast<ExitCode>(i))
      return false;
  return std::size(kExitCodeMeanings) == kDamaged + 1;
}());

// A failure that ends the command: main prints "pkgtool: " and what(), and exits with Code().
class ToolError : public std::runtime_error {
public:
  ToolError(ExitCode code, const std::string& line) : std::runtime_error(line), code_(code) {}

  ExitCode Code() const noexcept { return code_; }

private:
  ExitCode code_;
};

// Throws ToolError with `message`, its closing line breaks dropped: the line main prints is
// followed by one of its own.
[[noreturn]] void Fail(ExitCode code, const std::string& message);

// The exception in flight (call it in a catch block) as the failure pkgtool reports: a ToolError
// as it is; running out of memory, in the standard library or in the system's allocator, exit 1
// "out of memory"; another exception of the system's family, which only the readers of the
// inputs raise (an input they refused), exit 4 with its text; any other exception exit 1 with its
// text.
ToolError CurrentToolError();

// A warning: what works but is likely not what was meant. Prints "pkgtool: warning: <about>:
// <what>" on stderr and keeps "<about>: <what>" for a report that lists them (build --json).
void Warn(const std::string& about, const std::string& what);

// Every warning given so far, in order, as Warn kept it.
const std::vector<std::string>& WarningsGiven();

} // namespace setup::pkgtool
