// Runs the pkgtool program as its users do: a real process on real files, its exit code, what it
// printed and the most memory it held.
#pragma once

#include "pe_fixture.h"
#include "test_platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace setup::test {

struct ToolRun {
  int exitCode;
  std::string out, err;
  long peakKiB = 0; // the largest resident set of the program, in KiB
};

// The first line of a run's output with its line break: verify's verdict, without the lines
// behind it that say where the package's parts lie.
inline std::string FirstLine(const std::string& out) {
  return out.substr(0, out.find('\n') + 1);
}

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
  auto out = folder / "out.txt";
  auto err = folder / "err.txt";
  auto peak = folder / "peak.txt";
  std::filesystem::remove(out);
  // GNU time measures the processes it starts itself; a process forked from this one would
  // count this one's memory as its own.
  std::string command =
      "/usr/bin/time -q -f %M -o '" + peak.string() + "' timeout -k 5 60 '" + program + "'";
  for (const std::string& a : arguments)
    command += " '" + a + "'";
  command +=
      (redirect.empty() ? " >'" + out.string() + "'" : redirect) + " 2>'" + err.string() + "'";
  int status = std::system(command.c_str());
  long peakKiB = 0;
  std::ifstream(peak) >> peakKiB;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err), peakKiB};
}

// A folder of the test's own with a stub laid out as the real loader is (SampleStubLayout) and an
// engine, and pkgtool run in it.
class PkgtoolFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    stub = folder.Write("loader.exe", MakePeImage(SampleStubLayout()));
    engine = folder.Write("engine.exe", SampleEngineImage(20000));
  }

  ToolRun Tool(const std::vector<std::string>& arguments) {
    return RunTool(folder.Path(), arguments);
  }

  TempFolder folder;
  std::filesystem::path stub, engine;
};

} // namespace setup::test
