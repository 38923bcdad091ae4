// How pkgtool's failures end a run: every exception a command lets out becomes the one line and
// exit code main reports, whichever layer raised it.
#include "errors/exception.h"
#include "messages_source.h"
#include "pe/pe_error.h"
#include "tool_error.h"

#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace setup {
namespace {

// The failure main would report for what `raise` throws.
pkgtool::ToolError Reported(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const std::exception&) {
    return pkgtool::CurrentToolError();
  }
  ADD_FAILURE() << "nothing was thrown";
  return pkgtool::ToolError(pkgtool::kOk, "");
}

TEST(PkgtoolErrorTest, EveryExceptionBecomesTheLineAndExitCodeReported) {
  struct Row {
    const char* name;
    std::function<void()> raise;
    pkgtool::ExitCode code;
    std::string line;
  } rows[] = {
      {"a command's failure, as it is",
       [] { pkgtool::Fail(pkgtool::kUnreadable, "cannot read x"); }, pkgtool::kUnreadable,
       "cannot read x"},
      {"a messages file's fault, an input that cannot work",
       [] { throw pkgtool::SourceError("line 1, column 1: no message number"); }, pkgtool::kUsage,
       "line 1, column 1: no message number"},
      {"the standard library out of memory", [] { throw std::bad_alloc(); }, pkgtool::kWriteFailed,
       "out of memory"},
      {"the system's allocator out of memory", [] { throw EOutOfMemory(); }, pkgtool::kWriteFailed,
       "out of memory"},
      {"an input a reader of the system refused",
       [] { throw pe::EPeFormatError("the section table lies past the end of the file"); },
       pkgtool::kDamaged, "the section table lies past the end of the file"},
      {"the system's own error", [] { throw Exception("Setup is damaged"); }, pkgtool::kDamaged,
       "Setup is damaged"},
      {"any other exception", [] { throw std::length_error("vector::reserve"); },
       pkgtool::kWriteFailed, "vector::reserve"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pkgtool::ToolError failure = Reported(row.raise);
    EXPECT_EQ(failure.Code(), row.code);
    EXPECT_EQ(std::string(failure.what()), row.line);
  }
}

// The line main prints is followed by a line break of its own, so a message that ends with
// some (a reason quoted from a file) loses them; a break inside it stays.
TEST(PkgtoolErrorTest, FailDropsTheClosingLineBreaks) {
  pkgtool::ToolError failure =
      Reported([] { pkgtool::Fail(pkgtool::kDamaged, "x: first\nsecond\n\n"); });
  EXPECT_EQ(failure.Code(), pkgtool::kDamaged);
  EXPECT_EQ(std::string(failure.what()), "x: first\nsecond");
}

} // namespace
} // namespace setup
