// Runs the pkgtool program as its users do: a real process on real files, its exit code, what it
// printed and the most memory it held.
#pragma once

#include "test_platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace setup::test {

struct ToolRun {
  int exitCode;
  std::string out, err;
  long peakKiB = 0; // the largest resident set of the program (or the shell that started it)
};

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `program` (default: the pkgtool under test) with `arguments`, each quoted for the shell;
// its output goes through files in `folder` unless `redirect` sends standard output elsewhere
// (" >/dev/full"). A run that has not ended after a minute is stopped and reported with exit
// code 124, so an input that sends pkgtool into a loop fails its test.
inline ToolRun RunTool(const std::filesystem::path& folder,
                       const std::vector<std::string>& arguments,
                       const std::string& program = PKGTOOL_PATH,
                       const std::string& redirect = "") {
  std::string command = "timeout -k 5 60 '" + program + "'";
  for (const std::string& a : arguments)
    command += " '" + a + "'";
  auto out = folder / "out.txt";
  auto err = folder / "err.txt";
  std::filesystem::remove(out);
  command +=
      (redirect.empty() ? " >'" + out.string() + "'" : redirect) + " 2>'" + err.string() + "'";
  // wait4 reports the peak of the shell and of every process it waited for, pkgtool included.
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child)
    return {-1, "", "could not run the shell", 0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err),
          usage.ru_maxrss};
}

} // namespace setup::test
