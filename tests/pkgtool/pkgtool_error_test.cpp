// How pkgtool's failures end a run: every exception a command lets out becomes the one line and
// exit code main reports, whichever layer raised it.
#include "errors/exception.h"
#include "messages_source.h"
#include "pe/pe_error.h"
#include "pkgtool_fixture.h"
#include "tool_error.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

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

// The exit codes' table in docs/pkgtool.md ("| code | meaning |") and `pkgtool --help` say what
// kExitCodeMeanings says, row by row: a code added, renumbered or reworded in one place only
// fails here.
TEST(PkgtoolErrorTest, DocsAndHelpListTheExitCodesAsTheToolDoes) {
  std::vector<std::pair<std::string, std::string>> expected;
  for (const pkgtool::ExitCodeMeaning& row : pkgtool::kExitCodeMeanings)
    expected.emplace_back(std::to_string(row.code), row.meaning);

  std::ifstream docs(SOURCE_DIR "/docs/pkgtool.md");
  ASSERT_TRUE(docs) << SOURCE_DIR "/docs/pkgtool.md";
  std::vector<std::pair<std::string, std::string>> documented;
  bool inTable = false;
  for (std::string line; std::getline(docs, line);) {
    if (line == "| code | meaning |") {
      inTable = true;
      continue;
    }
    if (!inTable || line.starts_with("| ---"))
      continue;
    if (!line.starts_with("| "))
      break;
    std::size_t bar = line.find(" | ", 2);
    ASSERT_TRUE(bar != std::string::npos && line.ends_with(" |")) << line;
    documented.emplace_back(line.substr(2, bar - 2),
                            line.substr(bar + 3, line.size() - bar - 3 - 2));
  }
  EXPECT_EQ(documented, expected) << "docs/pkgtool.md's table of exit codes";

  test::TempFolder folder;
  test::ToolRun help = test::RunTool(folder.Path(), {"--help"});
  ASSERT_EQ(help.exitCode, 0) << help.err;
  std::istringstream out(help.out.substr(help.out.find("Exit codes:\n") + 12));
  std::vector<std::pair<std::string, std::string>> listed;
  for (std::string line; std::getline(out, line) && line.starts_with("  ");)
    listed.emplace_back(line.substr(2, line.find("  ", 2) - 2),
                        line.substr(line.find("  ", 2) + 2));
  EXPECT_EQ(listed, expected) << help.out;
}

} // namespace
} // namespace setup
