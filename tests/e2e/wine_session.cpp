/*
 * Runs Windows programs under Wine for the tests and gives back their exit code, log and message
 * boxes. One session, built at first use, owns a temporary folder with the Wine prefix, the
 * scratch folder and the logs; when its setup fails it keeps the reason instead of becoming ready.
 * A run starts a child process in its own group with its output in a log file, polls that log for
 * MessageBoxA calls that have not returned, and sends a key to answer each. When the child has
 * ended, the log is parsed into boxes and recorded, so that a later failure in the same test can
 * print it.
 */
#include "wine_session.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace setup::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWine32 = "/usr/lib/wine/wine";
constexpr const char* kHeadlessWine = SETUP_HEADLESS_WINE_SCRIPT;

} // namespace

// A file that can't be opened gives an empty string. Run also reads the log through this while the
// child is still writing, so the text may end in the middle of a line.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits each line at its first '=', so "A=b=c" gives A the value "b=c". Lines without one are
// skipped, and the last of two equal keys wins.
std::map<std::string, std::string> ReadKeyValues(const std::filesystem::path& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    auto equals = line.find('=');
    if (equals != std::string::npos)
      values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

namespace {

// A child process in a process group of its own, so that it and its children can be stopped.
class ChildProcess {
public:
  // Starts the program at once, with this process's environment overlaid by `env`. If the start
  // fails, pid_ stays -1 and Started() is false.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& output, const std::filesystem::path& folder = {}) {
    // Merging through a map makes an override replace the inherited entry; the child never gets
    // the same name twice.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      auto equals = entry.find('=');
      if (equals != std::string::npos)
        merged[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [key, value] : env)
      merged[key] = value;
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : merged)
      envStrings.push_back(key + "=" + value);

    // These arrays only point into `argv` and `envStrings`. envStrings must be complete before its
    // pointers are taken, as a later push_back could move the strings.
    std::vector<char*> args, envs;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envStrings)
      envs.push_back(const_cast<char*>(e.c_str()));
    envs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added: stderr is duplicated from stdout
    // only after stdout is the log, and the log is opened before the folder changes, so a relative
    // `output` is resolved from this process's folder.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!folder.empty())
      posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is what lets Kill signal it
    // as -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envs.data()) != 0)
      pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() { Kill(); }

  bool Started() const { return pid_ > 0; }
  int Pid() const { return pid_; }

  // The exit code once it has ended, nullopt while it runs.
  std::optional<int> Poll() {
    // Once the child is reaped its pid may be given to another process, so from then on only the
    // stored code is returned.
    if (pid_ <= 0)
      return exitCode_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // An end by signal is reported as a shell does: SIGKILL, 9, gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
    }
    return exitCode_;
  }

  // Waits at most `limit`; stops the process group when it has not ended by then.
  std::optional<int> Wait(Clock::duration limit) {
    auto deadline = Clock::now() + limit;
    while (!Poll() && Clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    // One more look, as the child may have ended during the last sleep. After Kill no exit code is
    // stored, so a time-out returns nullopt.
    if (!Poll())
      Kill();
    return exitCode_;
  }

  void Kill() {
    // The guard matters: with pid_ at -1 the calls below would signal process 1 and wait for any
    // child of this program.
    if (pid_ <= 0)
      return;
    // The negative pid reaches the whole group, including children the program started. The wait
    // then reaps the leader, so it leaves no zombie.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  // Positive only while there is a child not yet reaped; exitCode_ is set only by Poll, never by
  // Kill.
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// Runs a command to its end within `limit`; its exit code, or nullopt on a time-out.
std::optional<int> RunCommand(const std::vector<std::string>& argv,
                              const std::map<std::string, std::string>& env,
                              const std::filesystem::path& output, Clock::duration limit) {
  ChildProcess child(argv, env, output);
  // A command that could not be started gives nullopt too, the same as a time-out.
  if (!child.Started())
    return std::nullopt;
  return child.Wait(limit);
}

// Decodes a quoted string of the trace and leaves `at` just past its closing quote, so that the
// caller can go on with the next argument.
std::string Unescape(const std::string& text, std::size_t& at) {
  std::string out;
  // `at` stands on the opening quote.
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    char c = text[at];
    // A backslash that is the last character has nothing to escape and is kept as it is.
    if (c != '\\' || at + 1 >= text.size()) {
      out += c;
      continue;
    }
    char e = text[++at];
    switch (e) {
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'x': {
      // Takes exactly two hex digits: "\x41" becomes 'A'. `at` then stands on the second digit,
      // and the loop's own step moves past it.
      out += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
      at += 2;
      break;
    }
    default:
      if (e >= '0' && e <= '7') { // octal, as \033
        // Counts from 1 because `e` is already the first digit, and stops at three: "\033" has 3
        // digits, gives 27, and moves `at` on by 2 to the last of them.
        std::size_t digits = 1;
        while (digits < 3 && at + digits < text.size() && text[at + digits] >= '0' &&
               text[at + digits] <= '7')
          ++digits;
        out += static_cast<char>(std::stoi(text.substr(at, digits), nullptr, 8));
        at += digits - 1;
      } else {
        out += e; // \\ and \"
      }
    }
  }
  ++at; // past the closing quote
  return out;
}

// Reads "<hex>" or "<hex> \"text\"" at `at`; nullopt text for a null pointer.
std::optional<std::string> PointerArgument(const std::string& line, std::size_t& at,
                                           unsigned long& pointer) {
  // The number ends at a space, a comma or the closing bracket. From `0040a000 "Hi",` the pointer
  // is 0x40a000, the text "Hi", and `at` ends on the comma, which the caller skips.
  std::size_t end = line.find_first_of(" ,)", at);
  pointer = std::stoul(line.substr(at, end - at), nullptr, 16);
  at = end;
  if (at < line.size() && line[at] == ' ' && at + 1 < line.size() && line[at + 1] == '"') {
    ++at;
    return Unescape(line, at);
  }
  return std::nullopt;
}

// One run as the printer below keeps it.
struct LastRunSeen {
  std::string what, log;
  int exitCode = -1;
  bool timedOut = false;
  long long milliseconds = 0;
  // `recorded` tells a run of this test from the empty initial state; `shown` keeps a second
  // failure after the same run from printing the log again.
  bool recorded = false, shown = false;
};

// What the last Wine run of the running test saw, shown with the first failure that follows it:
// every expectation on a run then carries the run's log, whatever its own message says, so that
// a rare failure can be read from the test's output alone.
class RunLogPrinter : public ::testing::EmptyTestEventListener {
public:
  // Replaces the run before it and clears `shown`, so in a test with several runs a failure prints
  // the latest one.
  static void Record(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments, const WineRun& run,
                     Clock::duration took) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_.what = program.filename().string();
    for (const std::string& argument : arguments)
      last_.what += " " + argument;
    last_.log = run.log;
    last_.exitCode = run.exitCode;
    last_.timedOut = run.timedOut;
    last_.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    last_.recorded = true;
    last_.shown = false;
  }

  void OnTestStart(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without this, a test that fails before its first run would show the log of the test before
    // it.
    last_ = {};
  }

  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!result.failed() || !last_.recorded || last_.shown)
      return;
    last_.shown = true;
    const std::string& log = last_.log;
    std::printf("What the last Wine run saw: %s\n  exit code %d after %lld ms%s\n",
                last_.what.c_str(), last_.exitCode, last_.milliseconds,
                last_.timedOut ? ", stopped at its time limit" : "");
    // A log over 64 KiB is cut to its first 16 and last 48 KiB: of 100 KiB, 36 KiB in the middle
    // are left out.
    constexpr std::size_t kHead = 16 * 1024, kTail = 48 * 1024;
    // A log already in the failure message is not printed twice. The check for an empty log is
    // needed because an empty string is found in any message.
    if (log.size() <= kHead + kTail && result.message() != nullptr &&
        std::string_view(result.message()).find(log) != std::string_view::npos && !log.empty()) {
      std::printf("  its log (%zu bytes) is in the message above\n", log.size());
    } else if (log.size() <= kHead + kTail) {
      std::printf("----- its log (%zu bytes) -----\n%s\n----- end of its log -----\n", log.size(),
                  log.c_str());
    } else {
      std::printf("----- its log (%zu bytes) -----\n%s\n[... %zu bytes left out ...]\n%s\n"
                  "----- end of its log -----\n",
                  log.size(), log.substr(0, kHead).c_str(), log.size() - kHead - kTail,
                  log.substr(log.size() - kTail).c_str());
    }
    std::fflush(stdout);
  }

private:
  // Static because Record is called without the listener object, which gtest holds.
  static inline std::mutex mutex_;
  static inline LastRunSeen last_;
};

std::size_t Count(const std::string& log, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
    ++count;
  return count;
}

} // namespace

std::filesystem::path WindowsBin() {
  // A variable that is set but empty counts as not set, here and in OtherWindowsBin.
  if (const char* chosen = std::getenv("SETUP_WINDOWS_BIN_DIR"); chosen != nullptr && *chosen)
    return chosen;
  return SETUP_DEFAULT_WINDOWS_BIN_DIR;
}

std::optional<std::filesystem::path> OtherWindowsBin() {
  if (const char* other = std::getenv("SETUP_OTHER_WINDOWS_BIN_DIR"); other != nullptr && *other)
    return other;
  return std::nullopt;
}

// Reads the machine type from the program's PE header. A file that is missing, too short or not a
// PE file gives false, and Run then starts it with the 64-bit loader.
bool Is32BitProgram(const std::filesystem::path& program) {
  std::ifstream in(program, std::ios::binary);
  unsigned char dos[64] = {};
  if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
    return false;
  // The offset of the PE header, stored little-endian: bytes 80 00 00 00 give 0x80. The top byte
  // is widened first so that its shift can't run into the sign bit of an int.
  std::uint32_t peAt =
      dos[0x3C] | dos[0x3D] << 8 | dos[0x3E] << 16 | std::uint32_t{dos[0x3F]} << 24;
  unsigned char pe[6] = {};
  if (!in.seekg(peAt) || !in.read(reinterpret_cast<char*>(pe), sizeof pe) || pe[0] != 'P' ||
      pe[1] != 'E' || pe[2] != 0 || pe[3] != 0)
    return false;
  constexpr unsigned kMachineI386 = 0x14C;
  // The machine field follows the four signature bytes, low byte first: 4C 01 gives 0x14C.
  return (pe[4] | pe[5] << 8) == kMachineI386;
}

// Wine's drive Z: is by default the Unix root, so /tmp/a becomes Z:\tmp\a. A relative path is
// first made absolute from the current folder.
std::string WindowsPath(const std::filesystem::path& path) {
  std::string text = std::filesystem::absolute(path).string();
  for (char& c : text)
    if (c == '/')
      c = '\\';
  return "Z:" + text;
}

// Reads the boxes in the order they were opened. In `00010024,0040a000 "Hi",0040b000
// "T",00000030)` the owner is 0x10024, the text "Hi", the caption "T" and the style 0x30.
std::vector<WineBox> ParseMessageBoxes(const std::string& log) {
  std::vector<WineBox> boxes;
  const std::string call = "Call user32.MessageBoxA(";
  for (std::size_t at = log.find(call); at != std::string::npos; at = log.find(call, at)) {
    at += call.size();
    std::string line = log.substr(at, log.find('\n', at) - at);
    std::size_t p = 0;
    WineBox box;
    unsigned long value = 0;
    PointerArgument(line, p, value);
    box.owner = static_cast<unsigned>(value);
    ++p; // ','
    // A null text becomes an empty one, while a null caption stays nullopt and so can be told from
    // an empty caption.
    box.text = PointerArgument(line, p, value).value_or("");
    ++p;
    box.caption = PointerArgument(line, p, value);
    ++p;
    PointerArgument(line, p, value);
    box.style = static_cast<unsigned>(value);
    boxes.push_back(box);
  }
  return boxes;
}

// The session is built by the first caller and destroyed at the program's exit, so its cost is
// paid once for all tests of the program.
WineSession& WineSession::Get() {
  static WineSession session;
  // The printer goes with the first use, in every program that runs Wine; gtest owns it.
  static bool printing = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunLogPrinter);
    return true;
  }();
  (void)printing;
  return session;
}

WineSession::WineSession() {
  std::string pattern = (std::filesystem::temp_directory_path() / "setup-wine-XXXXXX").string();
  // mkdtemp writes the final name over the X's in `pattern`. root_ is set only after it succeeds,
  // so the destructor has nothing to remove if it fails.
  if (mkdtemp(pattern.data()) == nullptr) {
    failure_ = "no temporary folder";
    return;
  }
  root_ = pattern;
  prefix_ = root_ / "prefix";
  scratch_ = root_ / "scratch";
  std::filesystem::create_directories(scratch_);

  // The display, the prefix, its boot and its settings are those of every headless Wine run of
  // the project: the script's. It prints the environment to run Wine with.
  auto started =
      RunCommand({kHeadlessWine, "start", prefix_.string()}, {}, root_ / "start.log", 240s);
  environment_ = ReadKeyValues(root_ / "start.log");
  // The display server's pid is for the destructor, not for Wine, so it is taken out of the
  // environment. The lookup adds an empty entry when the script printed none, which the check
  // below catches.
  xvfbPid_ = environment_["HEADLESS_XVFB_PID"];
  environment_.erase("HEADLESS_XVFB_PID");
  if (!started || *started != 0 || xvfbPid_.empty() || environment_["DISPLAY"].empty()) {
    failure_ = std::string(kHeadlessWine) + " start " +
               (started ? "failed with exit code " + std::to_string(*started)
                        : std::string("did not end within 240 s")) +
               ": " + ReadFile(root_ / "start.log");
    return;
  }
  // The tests' own addition: the calls the relay trace shows, from which they read the boxes
  // and the events.
  if (!Reg({"add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/t", "REG_SZ", "/d",
            "user32.MessageBoxA;user32.MessageBoxW;advapi32.ReportEventW", "/f"})) {
    failure_ = "reg add failed: " + ReadFile(root_ / "reg.log");
    return;
  }
  ready_ = true;
}

// Returns a copy, so what a run adds to it does not reach the next one.
std::map<std::string, std::string> WineSession::BaseEnvironment() const {
  std::map<std::string, std::string> env = environment_;
  // Unix paths outside ASCII reach Wine only through a UTF-8 locale.
  env["LC_ALL"] = "C.UTF-8";
  return env;
}

// Each call overwrites reg.log, so after a failure the file holds the output of that call. Callers
// pass /f because reg would otherwise ask before overwriting or deleting, and the child's input is
// /dev/null.
bool WineSession::Reg(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {kWine, "reg"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto status = RunCommand(argv, BaseEnvironment(), root_ / "reg.log", 60s);
  return status && *status == 0;
}

bool WineSession::SetUserVariable(const std::string& name, const std::string& value) {
  return Reg({"add", "HKCU\\Environment", "/v", name, "/t", "REG_SZ", "/d", value, "/f"});
}

bool WineSession::DeleteUserVariable(const std::string& name) {
  return Reg({"delete", "HKCU\\Environment", "/v", name, "/f"});
}

WineSession::~WineSession() {
  // Also runs when the constructor failed after the display had started. It must come before the
  // folder is removed, as the prefix and stop.log are in it.
  if (!xvfbPid_.empty())
    RunCommand({kHeadlessWine, "stop", prefix_.string(), xvfbPid_}, {}, root_ / "stop.log", 60s);
  // With an error code remove_all does not throw on a failed removal; an exception leaving a
  // destructor would end the program.
  std::error_code ignored;
  if (!root_.empty())
    std::filesystem::remove_all(root_, ignored);
}

// Searches for the folder because the user's name in the prefix is not fixed here. The result is a
// Unix path; a program needs it through WindowsPath.
std::filesystem::path WineSession::TempFolder() const {
  for (const auto& user : std::filesystem::directory_iterator(prefix_ / "drive_c" / "users")) {
    if (std::filesystem::exists(user.path() / "Temp") && user.path().filename() != "Public")
      return user.path() / "Temp";
  }
  return prefix_ / "drive_c" / "windows" / "temp";
}

// Wine looks up \\localhost\<share> under dosdevices/unc in the prefix, so a link there makes the
// share. Returns an empty string when the link can't be made.
std::string WineSession::ShareOnLocalhost(const std::filesystem::path& folder,
                                          const std::string& share) {
  std::filesystem::path server = prefix_ / "dosdevices" / "unc" / "localhost";
  std::error_code error;
  std::filesystem::create_directories(server, error);
  // Removes a link left by an earlier call, not the folder it points to. Each call resets `error`,
  // so only the making of the link decides the result.
  std::filesystem::remove(server / share, error);
  std::filesystem::create_directory_symlink(std::filesystem::absolute(folder), server / share,
                                            error);
  return error ? std::string() : "\\\\localhost\\" + share;
}

// `keys` holds one key for each box in the order they open; boxes beyond its end get Return. The
// runs share one log file, which each start empties, so only one may be going at a time.
WineRun WineSession::Run(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& keys,
                         const std::map<std::string, std::string>& environment,
                         std::chrono::seconds timeout, const std::filesystem::path& folder) {
  WineRun run;
  std::map<std::string, std::string> env = BaseEnvironment();
  env["WINEDEBUG"] = "+relay"; // the boxes are read from the relay trace
  // The caller's values come last and win. With WINEDEBUG at "-all" there is no relay trace, so no
  // boxes are seen and no keys are sent.
  for (const auto& [key, value] : environment)
    env[key] = value;
  std::vector<std::string> argv = {Is32BitProgram(program) ? kWine32 : kWine, WindowsPath(program)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::filesystem::path output = root_ / "run.log";
  if (Is32BitProgram(program) && !std::filesystem::exists(prefix_ / "drive_c/windows/syswow64")) {
    run.log = "the Wine prefix has no 32-bit system: wine32 was not installed when it was booted";
    RunLogPrinter::Record(program, arguments, run, {});
    return run;
  }

  Clock::time_point started = Clock::now();
  ChildProcess child(argv, env, output, folder);
  if (!child.Started()) {
    run.log = "the Wine loader could not be started";
    RunLogPrinter::Record(program, arguments, run, Clock::now() - started);
    return run;
  }
  // A box is open between its Call and Ret lines. Its key is sent once it had a moment to take
  // the focus, and again now and then in case the first one arrived too early.
  std::size_t keyedBox = SIZE_MAX;
  Clock::time_point keyedAt;
  auto deadline = Clock::now() + timeout;
  while (!child.Poll() && Clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    std::string log = ReadFile(output);
    std::size_t opened = Count(log, "Call user32.MessageBoxA(");
    std::size_t closed = Count(log, "Ret  user32.MessageBoxA(");
    if (opened <= closed)
      continue;
    // The boxes already closed give the index of the open one: with two Calls and one Ret it is 1,
    // the second key.
    std::size_t box = closed;
    if (box != keyedBox) {
      keyedBox = box;
      // Set 1100 ms into the past, so the 1500 ms wait below is over 400 ms from now.
      keyedAt = Clock::now() + 400ms - 1500ms; // first key after 400 ms
    }
    if (Clock::now() - keyedAt >= 1500ms) {
      std::string key = box < keys.size() ? keys[box] : "Return";
      RunCommand({"xdotool", "key", key}, {{"DISPLAY", environment_.at("DISPLAY")}},
                 root_ / "xdotool.log", 10s);
      // Taken after xdotool has ended, so the next try comes at least 1500 ms later if the box is
      // still open.
      keyedAt = Clock::now();
    }
  }
  // A child that ended just at the deadline still counts as ended. One that is killed has no exit
  // code, so the Poll below gives -1.
  if (!child.Poll()) {
    run.timedOut = true;
    child.Kill();
  }
  run.exitCode = child.Poll().value_or(-1);
  run.log = ReadFile(output);
  run.boxes = ParseMessageBoxes(run.log);
  RunLogPrinter::Record(program, arguments, run, Clock::now() - started);
  return run;
}

} // namespace setup::test
