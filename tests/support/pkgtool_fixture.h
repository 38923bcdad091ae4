// Runs the pkgtool program as its users do: a real process on real files, its exit code, what it
// printed and the most memory it held; and the folder every pkgtool test runs it in.
#pragma once

#include "pe/byte_access.h"
#include "pe_fixture.h"
#include "test_platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace setup::test {

struct ToolRun {
  int exitCode;
  std::string out, err;
  long peakKiB = 0; // the largest resident set of the program, in KiB
};

// The pkgtool under test, as the build names it.
std::string PkgtoolPath();

// The first line of a run's output with its line break: verify's verdict, without the lines
// behind it that say where the package's parts lie.
std::string FirstLine(const std::string& out);

std::string ReadText(const std::filesystem::path& path);

// Runs `program` (default: the pkgtool under test) with `arguments`, each quoted for the shell;
// its output goes through files in `folder` unless `redirect` sends standard output elsewhere
// (" >/dev/full"). A run that has not ended after a minute is stopped and reported with exit
// code 124, so an input that sends pkgtool into a loop fails its test.
ToolRun RunTool(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                const std::string& program = PkgtoolPath(), const std::string& redirect = "");

// A `pkgtool build` command line: the options it is given, in order, then whatever follows them.
// Each option appears once, as pkgtool takes it; setting one again replaces its value.
class BuildCommand {
public:
  BuildCommand& Stub(const std::filesystem::path& stub) { return Set("--stub", stub.string()); }
  BuildCommand& Engine(const std::filesystem::path& engine) {
    return Set("--engine", engine.string());
  }
  BuildCommand& AppName(const std::string& name) { return Set("--app-name", name); }
  BuildCommand& Payload(const std::filesystem::path& payload) {
    return Set("--payload", payload.string());
  }
  BuildCommand& Messages(const std::filesystem::path& messages) {
    return Set("--messages", messages.string());
  }
  BuildCommand& Output(const std::filesystem::path& output) { return Set("-o", output.string()); }
  BuildCommand& Set(const std::string& option, const std::string& value);
  // Leaves `option` out, as a packager who forgot it would.
  BuildCommand& Without(const std::string& option);
  // Appends `arguments` as they are; an option among them takes the place of the one set here.
  BuildCommand& With(const std::vector<std::string>& arguments);

  std::vector<std::string> Arguments() const;
  operator std::vector<std::string>() const { return Arguments(); }

private:
  std::vector<std::pair<std::string, std::string>> options_;
  std::vector<std::string> rest_;
};

// A folder of the test's own with a stub laid out as the real loader is (SampleStubLayout) and an
// engine, and pkgtool run in it.
class PkgtoolFolderTest : public ::testing::Test {
protected:
  void SetUp() override;

  ToolRun Tool(const std::vector<std::string>& arguments) {
    return RunTool(folder.Path(), arguments);
  }

  // `build` with the fixture's stub, engine, application name ("My App") and package.
  BuildCommand BuildArgs() const;

  // Builds with the fixture's inputs; an option in `extra` replaces the fixture's own.
  ToolRun Build(const std::vector<std::string>& extra = {}) {
    return Tool(BuildArgs().With(extra));
  }

  // `inspect --json` of the package (and `extra`); invalid JSON throws, failing the test.
  nlohmann::json InspectJson(const std::vector<std::string>& extra = {});

  pe::Bytes ReadBytes(const std::filesystem::path& path);

  // The names in the folder, sorted, without RunTool's own files.
  std::vector<std::string> Files() const;

  TempFolder folder;
  std::filesystem::path stub, engine, package = folder.Path() / "setup.exe";
};

} // namespace setup::test
