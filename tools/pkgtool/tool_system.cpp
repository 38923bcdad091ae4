#include "tool_system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <stdlib.h> // _wpgmptr, _pgmptr
#else
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifndef O_BINARY
#define O_BINARY 0 // only Windows tells text from binary files
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0 // Windows' C library starts no programs that could inherit it
#endif

namespace setup::pkgtool {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) {
#ifdef _WIN32
  return fs::path(std::u8string(utf8.begin(), utf8.end())); // to the system's UTF-16
#else
  return fs::path(utf8); // the bytes as they are
#endif
}

std::string PathText(const fs::path& path) {
#ifdef _WIN32
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

void RequireReadableFile(const std::string& path, const std::string& what) {
  std::error_code error;
  if (fs::is_directory(PathOf(path), error))
    Fail(kUnreadable, "cannot read " + what + " '" + path + "': it is a folder");
  errno = 0;
  std::ifstream file(PathOf(path), std::ios::binary);
  if (!file)
    Fail(kUnreadable,
         "cannot read " + what + " '" + path + "': " + std::strerror(errno != 0 ? errno : ENOENT));
}

Bytes ReadInput(const std::string& path, const std::string& what) {
  RequireReadableFile(path, what);
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in)
    Fail(kUnreadable, "cannot read " + what + " '" + path + "': " + std::strerror(errno));
  // A file's bytes in a buffer of their size: no spare capacity doubles the memory, and a read
  // past the end is one past the buffer, where the sanitizers see it.
  std::error_code error;
  std::uintmax_t size =
      fs::is_regular_file(PathOf(path), error) ? fs::file_size(PathOf(path), error) : 0;
  Bytes bytes(error ? 0 : static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // A pipe, which has no size, or a file that grew while it was read: the rest in chunks.
  for (char chunk[65536]; in && in.peek() != std::ifstream::traits_type::eof();) {
    in.read(chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  if (in.bad())
    Fail(kUnreadable, "cannot read " + what + " '" + path + "': a read failed");
  bytes.shrink_to_fit();
  return bytes;
}

void FlushStandardOutput() {
  errno = 0; // the first write that fails says why
  std::cout.flush();
  bool flushed = std::fflush(stdout) == 0;
  if (!flushed || std::ferror(stdout) || !std::cout)
    Fail(kWriteFailed, std::string("cannot write to standard output: ") +
                           (errno != 0 ? std::strerror(errno) : "a write failed"));
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  fs::path first = PathOf(a), second = PathOf(b);
  if (fs::exists(first, error) && fs::exists(second, error))
    return fs::equivalent(first, second, error);
  return fs::weakly_canonical(first, error) == fs::weakly_canonical(second, error);
}

namespace {

// The full path of the program pkgtool runs as.
fs::path ProgramPath() {
  fs::path program;
#ifdef _WIN32
  // The C run-time's full path of the program: the wide one where the run-time keeps it, which
  // names every folder; the ANSI one otherwise.
  if (_wpgmptr != nullptr && *_wpgmptr != L'\0')
    program = _wpgmptr;
  else if (_pgmptr != nullptr)
    program = _pgmptr;
#else
  std::error_code error;
  program = fs::read_symlink("/proc/self/exe", error);
#endif
  return program;
}

} // namespace

fs::path InstalledDataFolder() {
  return ProgramPath().parent_path().parent_path() / "share" / SETUP_PROJECT_NAME;
}

std::optional<fs::path> BuildTreeFolder(const std::string& preset) {
  // pkgtool lies one folder deep in its build folder (tools/ or bin/), which CMake marks with
  // its cache; the presets' build folders are siblings.
  fs::path own = ProgramPath().parent_path().parent_path();
  std::error_code error;
  if (own.empty() || !fs::is_regular_file(own / "CMakeCache.txt", error))
    return std::nullopt;
  return own.parent_path() / preset;
}

namespace {

// What a path that is not a regular file is, in the packager's words.
std::string KindOf(fs::file_type type) {
  switch (type) {
  case fs::file_type::directory:
    return "a folder";
  case fs::file_type::block:
  case fs::file_type::character:
    return "a device";
  case fs::file_type::fifo:
    return "a FIFO";
  case fs::file_type::socket:
    return "a socket";
  default:
    return "a special file";
  }
}

// The file a symbolic link leads to, followed link by link as the system does (a relative link
// from the folder it lies in); `path` itself when it is no link. A link to nothing leads to the
// name it gives, which the write then creates.
fs::path FollowLinks(const fs::path& path, const std::string& named) {
  constexpr int kMaxLinks = 40; // the system's own limit (ELOOP)
  fs::path at = path;
  for (int links = 0;; ++links) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(at, error)))
      return at;
    if (links == kMaxLinks)
      Fail(kWriteFailed, "cannot write '" + named + "': " + std::strerror(ELOOP));
    fs::path to = fs::read_symlink(at, error);
    if (error)
      Fail(kWriteFailed, "cannot write '" + named + "': " + error.message());
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
}

bool IsReadOnly(const fs::path& path, const fs::file_status& status) {
  constexpr fs::perms kWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((status.permissions() & kWrite) == fs::perms::none)
    return true; // for everyone, the administrator included
#ifdef _WIN32
  (void)path;
  return false;
#else
  return ::access(path.c_str(), W_OK) != 0 && errno == EACCES;
#endif
}

// The folder a file of `target` goes into: "." for a bare name.
fs::path FolderOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// The named new file, removed when a signal ends pkgtool before the file has taken the output's
// place. pkgtool writes one output at a time, so one slot serves. The handler may only use
// what a signal handler can (unlink, raise), so the name is kept as the system's own string.
#ifdef _WIN32
using SystemChar = wchar_t;
#else
using SystemChar = char;
#endif
SystemChar g_partialName[4096];
volatile std::sig_atomic_t g_partialArmed = 0;

// The signals that end a program and that a handler can catch. SIGXFSZ is not among them: it
// is ignored while the file is written, so that a file-size limit fails the write instead.
constexpr int kEndingSignals[] = {
    SIGINT,   SIGTERM, SIGABRT, SIGSEGV, SIGFPE, SIGILL,
#ifdef _WIN32
    SIGBREAK,
#else
    SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGBUS, SIGXCPU, SIGVTALRM, SIGPROF,
#endif
};

extern "C" void RemovePartialAndEnd(int signal) {
  if (g_partialArmed != 0) {
#ifdef _WIN32
    ::_wunlink(g_partialName);
#else
    ::unlink(g_partialName);
#endif
  }
  // The handler was reset on entry: the signal now ends the program as it would have.
#ifdef _WIN32
  std::signal(signal, SIG_DFL);
#endif
  std::raise(signal);
}

#ifndef _WIN32
// Holds back every signal a handler could catch while in scope: the moments in which the new
// file has a name that a handler could not clean up (an unnamed file just linked in) or a
// signal could slip between two steps (a named file made, its name not yet armed).
class SignalsHeld {
public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
  sigset_t previous_;
};
#endif

// While in scope, a signal that ends pkgtool first removes the armed named file, and a file-size
// limit fails the write with EFBIG instead of ending pkgtool. The handlers in place before come
// back at the end.
class EndingSignalsGuard {
public:
  EndingSignalsGuard() {
#ifdef _WIN32
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      previous_[i] = std::signal(kEndingSignals[i], RemovePartialAndEnd);
#else
    struct sigaction action {};
    action.sa_handler = RemovePartialAndEnd;
    action.sa_flags = SA_RESETHAND | SA_NODEFER; // the raise in the handler ends the program
    sigfillset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &action, &previous_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousFileSize_);
#endif
  }
  ~EndingSignalsGuard() {
    Disarm();
#ifdef _WIN32
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      std::signal(kEndingSignals[i], previous_[i]);
#else
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    ::sigaction(SIGXFSZ, &previousFileSize_, nullptr);
#endif
  }
  EndingSignalsGuard(const EndingSignalsGuard&) = delete;
  EndingSignalsGuard& operator=(const EndingSignalsGuard&) = delete;

  // From now on a signal removes `name`; false when the name is too long to keep, which
  // leaves the file to the other ways out only.
  bool Arm(const fs::path& name) {
    const auto& text = name.native();
    if (text.size() >= std::size(g_partialName))
      return false;
    std::copy(text.begin(), text.end(), g_partialName);
    g_partialName[text.size()] = 0;
    g_partialArmed = 1;
    return true;
  }
  void Disarm() {
    g_partialArmed = 0;
  }

private:
#ifdef _WIN32
  using Handler = void (*)(int);
  Handler previous_[std::size(kEndingSignals)]{};
#else
  struct sigaction previous_[std::size(kEndingSignals)]{};
  struct sigaction previousFileSize_ {};
#endif
};

// A random name beside `target` that no file has yet: the file name, a random part and
// ".partial". `open` makes the file with O_EXCL, so an existing file is never opened; it
// returns the descriptor or -1 with errno set.
template <typename Open> int MakeUniqueBeside(const fs::path& target, fs::path& name, Open open) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.partial", static_cast<unsigned>(random()));
    name = target;
    name += suffix;
    int result = open(name);
    if (result >= 0 || errno != EEXIST)
      return result;
  }
  errno = EEXIST;
  return -1;
}

int OpenNamed(const fs::path& name) {
#ifdef _WIN32
  return ::_wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0666);
#endif
}

// The whole buffer into `fd`; 0, or the errno of the write that failed.
int WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  for (std::size_t left = size; left > 0;) {
    auto chunk = static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30));
    auto written = ::write(fd, next, chunk);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return written < 0 ? errno : ENOSPC;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

int FlushToDisk(int fd) {
#ifdef _WIN32
  return ::_commit(fd) == 0 ? 0 : errno;
#else
  return ::fsync(fd) == 0 ? 0 : errno;
#endif
}

#ifndef _WIN32
// Gives the new file the old one's owner and group where this process may (the administrator
// may give any; a user may keep a group it belongs to), then its mode. The set-user-ID and
// set-group-ID bits are kept only together with the owner and group they were set for.
int TakeOverOwnerAndMode(int fd, const struct stat& old) {
  bool owner = ::fchown(fd, old.st_uid, old.st_gid) == 0;
  bool group = owner || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  mode_t mode = old.st_mode & 07777;
  if (!owner)
    mode &= ~static_cast<mode_t>(S_ISUID);
  if (!group)
    mode &= ~static_cast<mode_t>(S_ISGID);
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Makes the rename itself durable: the folder's entry is flushed as well. Some filesystems
// cannot flush a folder; the file's own data is on the disk by then either way.
void FlushFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
#endif

// The reason a write failed, in the packager's words where the system's are not enough.
std::string WriteFailure(int error, std::size_t size) {
  std::string reason = std::strerror(error);
#ifndef _WIN32
  struct rlimit limit {};
  if (error == EFBIG && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    reason += " (a file-size limit, ulimit -f, allows " + std::to_string(limit.rlim_cur) +
              " bytes; this file has " + std::to_string(size) + ")";
#else
  (void)size;
#endif
  return reason;
}

#ifdef O_TMPFILE
// Writes through an unnamed file in `folder`; false, with nothing made, when the filesystem has
// none. The file is linked in under a unique name and renamed over the target with every
// signal held, so no moment exists in which a signal could leave that name behind.
bool WriteUnnamed(const std::string& path, const fs::path& target, const struct stat* old,
                  const void* data, std::size_t size) {
  int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // No unnamed files here (EOPNOTSUPP, EISDIR from an older kernel, EINVAL): a named one.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
      return false;
    Fail(kWriteFailed, "cannot write '" + path + "': " + std::strerror(errno));
  }
  int failure = WriteAll(fd, data, size);
  if (failure == 0 && old != nullptr)
    failure = TakeOverOwnerAndMode(fd, *old);
  if (failure == 0)
    failure = FlushToDisk(fd);
  if (failure == 0) {
    SignalsHeld held;
    // Linking a descriptor by its /proc name takes no privilege (AT_EMPTY_PATH would).
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    fs::path name;
    int linked = MakeUniqueBeside(target, name, [&](const fs::path& candidate) {
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
    });
    if (linked != 0)
      failure = errno;
    else if (::rename(name.c_str(), target.c_str()) != 0) {
      failure = errno;
      ::unlink(name.c_str());
    }
  }
  ::close(fd); // an unnamed file that was never linked in goes with it
  if (failure != 0)
    Fail(kWriteFailed, "cannot write '" + path + "': " + WriteFailure(failure, size));
  FlushFolder(FolderOf(target));
  return true;
}
#endif

// Writes through a named file beside the target, which every way out that can be caught removes.
void WriteNamed(const std::string& path, const fs::path& target,
                [[maybe_unused]] const struct stat* old, const void* data, std::size_t size,
                EndingSignalsGuard& guard) {
  fs::path name;
  int fd;
  {
#ifndef _WIN32
    SignalsHeld held; // no signal between the file's making and the arming of its name
#endif
    fd = MakeUniqueBeside(target, name, OpenNamed);
    if (fd >= 0)
      guard.Arm(name);
  }
  if (fd < 0)
    Fail(kWriteFailed, "cannot write '" + path + "': " + std::strerror(errno));
  int failure = WriteAll(fd, data, size);
#ifndef _WIN32
  if (failure == 0 && old != nullptr)
    failure = TakeOverOwnerAndMode(fd, *old);
#endif
  if (failure == 0)
    failure = FlushToDisk(fd);
  if (::close(fd) != 0 && failure == 0)
    failure = errno;
  std::error_code error;
  if (failure == 0) {
#ifndef _WIN32
    SignalsHeld held; // renamed and disarmed as one step
#endif
    fs::rename(name, target, error); // replaces an existing file, on Windows too
    if (!error)
      guard.Disarm();
  }
  if (failure != 0 || error) {
    std::error_code ignored;
    fs::remove(name, ignored);
    guard.Disarm();
    Fail(kWriteFailed, "cannot write '" + path +
                           "': " + (failure != 0 ? WriteFailure(failure, size) : error.message()));
  }
#ifndef _WIN32
  FlushFolder(FolderOf(target));
#endif
}

} // namespace

void RequireReplaceableOutput(const std::string& path) {
  if (path == "-")
    Fail(kUsage, "-o -: pkgtool writes its outputs to files only, never to standard output "
                 "(it could neither keep them whole nor keep them apart from its report): "
                 "name a file");
  if (path.empty())
    Fail(kUsage, "-o is empty: name the file to write");
  // The system's view of the path decides what it is: a link to a pipe, as /dev/stdout may be,
  // is a pipe.
  fs::path named = PathOf(path);
  std::error_code error;
  fs::file_status status = fs::status(named, error);
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status))
      Fail(kWriteFailed,
           "cannot write '" + path + "': it is " + KindOf(status.type()) + ", not a regular file");
    if (IsReadOnly(named, status))
      Fail(kWriteFailed, "cannot write '" + path + "': it is read-only");
    return;
  }
  // A new file: the folder it goes into (where a link leads, for a link to nothing) must be one.
  fs::path folder = FolderOf(FollowLinks(named, path));
  fs::file_status folderStatus = fs::status(folder, error);
  if (!fs::exists(folderStatus))
    Fail(kWriteFailed,
         "cannot write '" + path + "': the folder '" + PathText(folder) + "' does not exist");
  if (!fs::is_directory(folderStatus))
    Fail(kWriteFailed, "cannot write '" + path + "': '" + PathText(folder) + "' is not a folder");
}

void RequireDistinctOutput(const std::string& output, const std::vector<NamedInput>& inputs) {
  for (const auto& [option, input] : inputs)
    if (input && SameFile(*input, output))
      Fail(kUsage, "-o '" + output + "' is the same file as " + option + " '" + *input +
                       "'; write the output elsewhere");
}

void WriteOutput(const std::string& path, const void* data, std::size_t size, NewFile kind) {
  RequireReplaceableOutput(path);
  // A regular file is replaced where its link leads, the link itself kept.
  fs::path target = FollowLinks(PathOf(path), path);
  EndingSignalsGuard guard;
#ifdef _WIN32
  (void)kind;
  WriteNamed(path, target, nullptr, data, size, guard);
#else
  struct stat old {};
  bool replacing = ::stat(target.c_str(), &old) == 0;
#ifdef O_TMPFILE
  if (kind == NewFile::kUnnamedWhereSupported &&
      WriteUnnamed(path, target, replacing ? &old : nullptr, data, size))
    return;
#endif
  WriteNamed(path, target, replacing ? &old : nullptr, data, size, guard);
#endif
}

} // namespace setup::pkgtool
