// Runs the pkgtool program as its users do: a real process on real files, its exit code and
// what it printed.
#pragma once

#include "test_platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace setup::test {

struct ToolRun {
  int exitCode;
  std::string out, err;
};

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `program` (default: the pkgtool under test) with `arguments`, each quoted for the shell;
// its output goes through files in `folder`. A run that has not ended after a minute is stopped
// and reported with exit code 124, so an input that sends pkgtool into a loop fails its test.
inline ToolRun RunTool(const std::filesystem::path& folder,
                       const std::vector<std::string>& arguments,
                       const std::string& program = PKGTOOL_PATH) {
  std::string command = "timeout -k 5 60 '" + program + "'";
  for (const std::string& a : arguments)
    command += " '" + a + "'";
  auto out = folder / "out.txt";
  auto err = folder / "err.txt";
  command += " >'" + out.string() + "' 2>'" + err.string() + "'";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

} // namespace setup::test
