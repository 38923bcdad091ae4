// Runs Windows programs under Wine, headless, and observes the message boxes they show.
//
// One session per test program: its own Wine prefix and X display in a temporary folder, made
// on first use and torn down at the end (wineserver and Xvfb stopped by their own process ids).
// The set-up and the teardown are scripts/headless-wine.sh's, the one the scripts use (`start`
// and `stop`); the session adds what the tests read: the relay trace of the boxes and events,
// a UTF-8 locale, the user's variables. The folder lies under TMPDIR (/tmp when unset); the
// display is SETUP_TEST_DISPLAY when set, else a free one Xvfb picks itself, so that runs beside
// each other never share one.
// Every wait has a time limit, so a hung program fails its test instead of the suite.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace setup::test {

struct WineBox {
  std::string text;
  std::optional<std::string> caption; // nullopt: none passed, the system's default
  unsigned owner = 0;
  unsigned style = 0;
};

struct WineRun {
  int exitCode = -1;
  bool timedOut = false;
  std::vector<WineBox> boxes; // every MessageBoxA call, in order
  std::string log;            // what Wine printed
};

class WineSession {
public:
  // The session shared by all tests of this program; started on first use.
  static WineSession& Get();
  ~WineSession();

  // Runs `program` (a host path) with `arguments`; answers its boxes with the xdotool key names
  // in `keys`, in order (Return when they run out). `environment` adds variables. `folder` (a
  // host path; empty: the test's own) is the program's current folder.
  WineRun Run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& keys = {},
              const std::map<std::string, std::string>& environment = {},
              std::chrono::seconds timeout = std::chrono::seconds(60),
              const std::filesystem::path& folder = {});

  // The Windows temporary folder of the prefix, as a host path.
  std::filesystem::path TempFolder() const;
  // Sets or deletes a variable of the user's environment (HKCU\Environment), which every
  // program started afterwards gets; TEMP and TMP among them.
  bool SetUserVariable(const std::string& name, const std::string& value);
  bool DeleteUserVariable(const std::string& name);
  // Serves the host folder `folder` as the network share \\localhost\<share> (Wine maps a
  // server's shares through dosdevices\unc); returns that share's path, empty on failure.
  std::string ShareOnLocalhost(const std::filesystem::path& folder, const std::string& share);
  // The prefix's C: drive, as a host path.
  std::filesystem::path DriveC() const { return prefix_ / "drive_c"; }
  // A scratch folder of the session's own, removed at the end.
  const std::filesystem::path& Scratch() const { return scratch_; }
  bool Ready() const { return ready_; }
  const std::string& Failure() const { return failure_; }

private:
  WineSession();
  std::map<std::string, std::string> BaseEnvironment() const;
  bool Reg(const std::vector<std::string>& arguments);

  std::filesystem::path root_, prefix_, scratch_;
  std::map<std::string, std::string> environment_; // as the set-up script printed it
  std::string xvfbPid_;
  bool ready_ = false;
  std::string failure_;
};

// A file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// The "key=value" lines of a file, as the test programs write what they saw.
std::map<std::string, std::string> ReadKeyValues(const std::filesystem::path& path);

// The Windows build whose programs the tests run: SETUP_WINDOWS_BIN_DIR from the environment
// (ctest sets it once for each architecture), else the windows-x64 preset's bin/ folder.
std::filesystem::path WindowsBin();
// The build of the other architecture, from SETUP_OTHER_WINDOWS_BIN_DIR; nullopt when not set.
std::optional<std::filesystem::path> OtherWindowsBin();

// Whether `program` is a 32-bit (i386) Windows program, from the machine field of its PE header.
// Such a program is run with `wine`: `wine64` would hand it to start.exe, which cuts paths
// longer than 260 characters.
bool Is32BitProgram(const std::filesystem::path& program);

// The Windows path Wine gives a host path: Z: and backslashes.
std::string WindowsPath(const std::filesystem::path& path);

// Reads the boxes out of Wine's relay trace.
std::vector<WineBox> ParseMessageBoxes(const std::string& log);

} // namespace setup::test
