// pkgtool's outputs: a replaced file keeps its mode and owner, and however the write ends (a
// failure, a file-size limit, a signal) the output's folder holds the old file or the whole new
// one and nothing else. The writer runs both ways it can make the new file (unnamed, and named
// as on a filesystem without unnamed files) in a child process the test ends; pkgtool itself
// runs as a real process. A write that fails names its reason and touches no other file, a link
// as the output keeps leading where it led, and a report that cannot be written exits 1.
#include "pe_fixture.h"
#include "pkgtool_fixture.h"
#include "tool_system.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace setup {
namespace {

namespace fs = std::filesystem;
using test::ToolRun;

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Whether process `pid` holds a file in `folder` that has no name (an unnamed file, or one
// already removed): the write is under way.
bool HoldsUnnamedFileIn(pid_t pid, const fs::path& folder) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::string target = fs::read_symlink(fd.path(), error).string();
    if (target.rfind(folder.string() + "/", 0) == 0 && target.ends_with(" (deleted)"))
      return true;
  }
  return false;
}

bool HoldsPartialFileIn(const fs::path& folder) {
  for (const std::string& name : Names(folder))
    if (name.ends_with(".partial"))
      return true;
  return false;
}

// Waits up to ten seconds for `seen` to hold.
template <typename Condition> bool WaitFor(Condition seen) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!seen()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The wait status of `pid`, waited for at most twenty seconds (then it is killed).
int WaitStatus(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 2000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ADD_FAILURE() << "process " << pid << " did not end";
  return status;
}

class PkgtoolOutputTest : public test::PkgtoolFolderTest {
protected:
  fs::path Write(const std::string& name, const std::string& text) {
    return folder.Write(name, {text.begin(), text.end()});
  }
};

// Replacing a file gives the new one the old one's mode, owner and group; only the bytes change.
TEST_F(PkgtoolOutputTest, ReplacedFileKeepsItsModeAndOwner) {
  auto source = Write("m.txt", "62=Error\n");
  const bool administrator = ::geteuid() == 0; // only the administrator may give another owner
  struct Row {
    const char* name;
    mode_t mode;
  } rows[] = {
      {"executable for owner and group", 0750},
      {"private", 0600},
      {"wider than the umask lets a new file be", 0777},
      {"set-group-ID, kept with its group", 02755},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto output = Write("out.bin", "old");
    ASSERT_EQ(::chmod(output.c_str(), row.mode), 0);
    if (administrator) {
      ASSERT_EQ(::chown(output.c_str(), 1234, 2345), 0);
    }
    ASSERT_EQ(::chmod(output.c_str(), row.mode), 0); // chown clears the set-ID bits
    ToolRun run = Tool({"messages", "compile", source.string(), "-o", output.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat after {};
    ASSERT_EQ(::stat(output.c_str(), &after), 0);
    EXPECT_NE(test::ReadText(output), "old");
    EXPECT_EQ(after.st_mode & 07777, row.mode);
    if (administrator) {
      EXPECT_EQ(after.st_uid, 1234u);
      EXPECT_EQ(after.st_gid, 2345u);
    }
    EXPECT_EQ(Names(folder.Path()),
              (std::set<std::string>{"engine.exe", "loader.exe", "m.txt", "out.bin", "out.txt",
                                     "err.txt", "peak.txt"}));
  }
}

// A signal that ends the writer, or a file-size limit that stops its write, leaves the old file
// as it was and no other file, whichever way the new file was made.
TEST_F(PkgtoolOutputTest, NoPartialFileAfterASignalOrAFileSizeLimit) {
  constexpr std::size_t kSize = 128u << 20; // long enough to write and flush to be caught at it
  enum class End { kTerminated, kInterrupted, kFileSizeLimit, kFileSizeSignal };
  struct Row {
    const char* name;
    pkgtool::NewFile kind;
    End end;
  } rows[] = {
      {"unnamed, SIGTERM", pkgtool::NewFile::kUnnamedWhereSupported, End::kTerminated},
      {"named, SIGTERM", pkgtool::NewFile::kNamed, End::kTerminated},
      {"named, SIGINT", pkgtool::NewFile::kNamed, End::kInterrupted},
      {"unnamed, ulimit -f", pkgtool::NewFile::kUnnamedWhereSupported, End::kFileSizeLimit},
      {"named, ulimit -f", pkgtool::NewFile::kNamed, End::kFileSizeLimit},
      // SIGXFSZ from elsewhere ends nothing while a file is written: the write completes.
      {"named, SIGXFSZ sent", pkgtool::NewFile::kNamed, End::kFileSizeSignal},
  };
  fs::path there = folder.Path() / "out";
  fs::create_directory(there);
  auto output = there / "setup.exe";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(there); // what a failed row left must not pass for this row's write
    fs::create_directory(there);
    std::ofstream(output, std::ios::trunc) << "old";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (row.end == End::kFileSizeLimit) {
        struct rlimit limit = {64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char> bytes(kSize, 'x');
      try {
        pkgtool::WriteOutput(output.string(), bytes.data(), bytes.size(), row.kind);
        ::_exit(0);
      } catch (const pkgtool::ToolError& failure) {
        bool named =
            std::string(failure.what())
                .find("File too large (a file-size limit, ulimit -f, allows 65536 bytes") !=
            std::string::npos;
        ::_exit(failure.Code() == pkgtool::kWriteFailed && named ? 42 : 43);
      }
    }
    int status = 0;
    if (row.end == End::kFileSizeLimit) {
      status = WaitStatus(child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
      EXPECT_EQ(test::ReadText(output), "old");
    } else {
      bool writing = WaitFor([&] {
        return row.kind == pkgtool::NewFile::kNamed ? HoldsPartialFileIn(there)
                                                    : HoldsUnnamedFileIn(child, there);
      });
      ::kill(child, row.end == End::kTerminated    ? SIGTERM
                    : row.end == End::kInterrupted ? SIGINT
                                                   : SIGXFSZ);
      status = WaitStatus(child);
      ASSERT_TRUE(writing) << "the write was never seen under way";
      if (row.end == End::kFileSizeSignal) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(fs::file_size(output), kSize);
      } else {
        // The signal still ends the writer as it would have, once the file is removed.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), row.end == End::kTerminated ? SIGTERM : SIGINT);
        EXPECT_EQ(test::ReadText(output), "old");
      }
    }
    EXPECT_EQ(Names(there), std::set<std::string>{"setup.exe"});
  }
}

// pkgtool itself, ended by SIGTERM while it writes a package and stopped by a file-size limit,
// leaves no file behind.
TEST_F(PkgtoolOutputTest, PkgtoolEndedWhileWritingLeavesNothing) {
  auto payload = folder.Path() / "payload.bin";
  std::ofstream(payload, std::ios::binary) << std::string(64u << 20, 'p');
  fs::path there = folder.Path() / "out";
  fs::create_directory(there);
  std::string output = (there / "setup.exe").string();
  std::vector<std::string> build = BuildArgs().AppName("A").Payload(payload).Output(output);
  build.insert(build.begin(), PKGTOOL_PATH);

  std::vector<char*> argv;
  for (std::string& argument : build)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, PKGTOOL_PATH, nullptr, nullptr, argv.data(), environ), 0);
  bool writing = WaitFor([&] { return HoldsUnnamedFileIn(pid, there); });
  ::kill(pid, SIGTERM);
  int status = WaitStatus(pid);
  ASSERT_TRUE(writing) << "the write was never seen under way";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(fs::is_empty(there));

  // dash counts ulimit -f in blocks of 512 bytes: 64 KiB.
  std::vector<std::string> limited = {"-c", "ulimit -f 128; exec \"$0\" \"$@\""};
  limited.insert(limited.end(), build.begin(), build.end());
  ToolRun run = test::RunTool(folder.Path(), limited, "/bin/sh");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("pkgtool: cannot write '" + output +
                         "': File too large (a file-size limit, ulimit -f, allows 65536 bytes"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(there));
}

// A refused output names what is wrong with it: the input it would overwrite, the folder that
// is missing, standard output.
TEST_F(PkgtoolOutputTest, RefusedOutputsSayWhy) {
  auto payload = Write("payload.bin", "data");
  auto source = Write("m.txt", "62=Error\n");
  fs::create_symlink("engine.exe", folder.Path() / "to-engine");
  auto build = [&](const std::string& output) {
    return Tool(BuildArgs().AppName("A").Payload(payload).Output(output));
  };
  std::string there = folder.Path().string();
  const std::tuple<const char*, std::string, int, std::string> rows[] = {
      {"the engine", engine.string(), 2,
       "-o '" + engine.string() + "' is the same file as --engine '" + engine.string() +
           "'; write the output elsewhere"},
      {"a link to the engine", there + "/to-engine", 2,
       "-o '" + there + "/to-engine' is the same file as --engine '" + engine.string() +
           "'; write the output elsewhere"},
      {"the payload", payload.string(), 2,
       "-o '" + payload.string() + "' is the same file as --payload '" + payload.string() +
           "'; write the output elsewhere"},
      {"the stub", stub.string(), 2,
       "-o '" + stub.string() + "' is the same file as --stub '" + stub.string() +
           "'; write the output elsewhere"},
      {"a missing folder", there + "/missing/setup.exe", 1,
       "cannot write '" + there + "/missing/setup.exe': the folder '" + there +
           "/missing' does not exist"},
      {"a file as the folder", there + "/m.txt/setup.exe", 1,
       "cannot write '" + there + "/m.txt/setup.exe': '" + there + "/m.txt' is not a folder"},
      {"standard output", "-", 2,
       "-o -: pkgtool writes its outputs to files only, never to standard output (it could "
       "neither keep them whole nor keep them apart from its report): name a file"},
  };
  std::set<std::string> before = Names(folder.Path());
  for (const auto& [name, output, code, message] : rows) {
    SCOPED_TRACE(name);
    ToolRun run = build(output);
    EXPECT_EQ(run.exitCode, code);
    EXPECT_EQ(run.err, "pkgtool: " + message + "\n");
    EXPECT_EQ(run.out, "");
    before.insert({"out.txt", "err.txt", "peak.txt"});
    EXPECT_EQ(Names(folder.Path()), before);
  }
  ToolRun compiled = Tool({"messages", "compile", source.string(), "-o", "-"});
  EXPECT_EQ(compiled.exitCode, 2);
  EXPECT_EQ(compiled.out, "");
}

TEST_F(PkgtoolOutputTest, FailedWritesNameTheReasonAndTouchNoOtherFile) {
  auto partial = folder.Write("setup.exe.partial", {'m', 'i', 'n', 'e'});
  ASSERT_EQ(Build().exitCode, 0);
  EXPECT_EQ(test::ReadText(partial), "mine");
  EXPECT_EQ(Files(), (std::vector<std::string>{"engine.exe", "loader.exe", "setup.exe",
                                               "setup.exe.partial"}));

  std::filesystem::path there = folder.Path();
  std::filesystem::create_directory(there / "folder");
  ASSERT_EQ(::mkfifo((there / "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("fifo", there / "to-fifo");
  auto readOnly = folder.Write("read-only.exe", {'k', 'e', 'e', 'p'});
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  std::vector<std::string> before = Files();
  const std::pair<std::filesystem::path, std::string> rows[] = {
      {there / "folder", "it is a folder, not a regular file"},
      {there / "missing" / "setup.exe",
       "the folder '" + (there / "missing").string() + "' does not exist"},
      {there / "fifo", "it is a FIFO, not a regular file"},
      {there / "to-fifo", "it is a FIFO, not a regular file"}, // what the link leads to counts
      {"/dev/null", "it is a device, not a regular file"},
      {readOnly, "it is read-only"}, // even to the administrator, who could write it
  };
  for (const auto& [output, reason] : rows) {
    SCOPED_TRACE(output);
    ToolRun run = Tool(BuildArgs().AppName("A").Output(output));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "pkgtool: cannot write '" + output.string() + "': " + reason + "\n");
    EXPECT_EQ(Files(), before);
  }
  EXPECT_TRUE(std::filesystem::is_empty(there / "folder"));
  EXPECT_TRUE(std::filesystem::is_fifo(there / "fifo"));
  EXPECT_EQ(test::ReadText(readOnly), "keep");
}

// Every command that writes replaces the file it names by renaming a new one into place: a
// symbolic link keeps leading where it led, and the other name of a hard link keeps its bytes.
TEST_F(PkgtoolOutputTest, OutputThroughALinkReplacesTheFileAndNoOtherName) {
  std::filesystem::path there = folder.Path();
  auto source = folder.Write("m.txt", {'6', '2', '=', 'E', 'r', 'r', '\n'});
  auto binary = there / "m.bin";
  ASSERT_EQ(Tool({"messages", "compile", source.string(), "-o", binary.string()}).exitCode, 0);
  const std::pair<const char*, std::vector<std::string>> commands[] = {
      {"build", BuildArgs().AppName("A").Without("-o").Arguments()},
      {"messages compile", {"messages", "compile", source.string()}},
      {"messages decompile", {"messages", "decompile", binary.string()}},
  };
  std::filesystem::create_directory(there / "elsewhere");
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    auto run = [&](const std::filesystem::path& output) {
      std::vector<std::string> arguments = command;
      arguments.insert(arguments.end(), {"-o", output.string()});
      return Tool(arguments);
    };
    auto target = folder.Write("elsewhere/target", {'o', 'l', 'd'});
    auto original = folder.Write("original", {'o', 'l', 'd'});
    std::filesystem::remove(there / "link");
    std::filesystem::remove(there / "hard");
    std::filesystem::create_symlink("elsewhere/target", there / "link"); // relative to its folder
    std::filesystem::create_hard_link(original, there / "hard");

    ASSERT_EQ(run(there / "link").exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(there / "link"));
    EXPECT_EQ(std::filesystem::read_symlink(there / "link"), "elsewhere/target");
    EXPECT_NE(test::ReadText(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(there / "elsewhere"),
                            std::filesystem::directory_iterator{}),
              1); // no partial file left beside the target

    ASSERT_EQ(run(there / "hard").exitCode, 0);
    EXPECT_NE(test::ReadText(there / "hard"), "old");
    EXPECT_TRUE(test::ReadText(original) == "old") << "the other name was written in place";
  }
}

// A report that could not be written is a failure, whatever the command found.
TEST_F(PkgtoolOutputTest, LostStandardOutputExitsOne) {
  ASSERT_EQ(Build().exitCode, 0);
  const std::vector<std::string> commands[] = {
      {"inspect", package.string(), "--json"},
      {"inspect", stub.string()}, // a bare stub: exit 4 had the report been written
      {"verify", package.string()},
      BuildArgs().AppName("A").Output(folder.Path() / "second.exe"),
      {"--help"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command.back());
    ToolRun run = test::RunTool(folder.Path(), command, PKGTOOL_PATH, " >/dev/full");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("pkgtool: cannot write to standard output: ") +
                           std::strerror(ENOSPC) + "\n");
  }
}

} // namespace
} // namespace setup
