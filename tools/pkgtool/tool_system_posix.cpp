// tool_system's back end on Linux and the other POSIX systems: paths are bytes, the new file is
// unnamed where the filesystem has O_TMPFILE, the replaced file's owner, group and mode are
// taken over, and every signal that ends a program removes a named new file first.
#include "tool_system.h"
#include "tool_system_backend.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace setup::pkgtool {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) {
  return fs::path(utf8); // the bytes as they are
}

std::string PathText(const fs::path& path) {
  return path.string();
}

namespace backend {

fs::path ProgramPath() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

namespace {

int SystemFlush(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}
FlushCall g_flush = SystemFlush;

// The named new file, removed when a signal ends pkgtool before the file has taken the output's
// place; one slot serves, as one output is written at a time. The handler may only use what a
// signal handler can (unlink, raise), so the name is kept as the system's own string.
char g_partialName[4096];
volatile std::sig_atomic_t g_partialArmed = 0;

// The signals that end a program and that a handler can catch. SIGXFSZ is not among them: it
// is ignored while the file is written, so that a file-size limit fails the write instead.
constexpr int kEndingSignals[] = {
    SIGINT,  SIGTERM, SIGABRT, SIGSEGV, SIGFPE, SIGILL,  SIGHUP,    SIGQUIT,
    SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGBUS, SIGXCPU, SIGVTALRM, SIGPROF,
};
struct sigaction g_previous[std::size(kEndingSignals)]{};
struct sigaction g_previousFileSize {};
sigset_t g_heldFrom;

extern "C" void RemovePartialAndEnd(int signal) {
  if (g_partialArmed != 0)
    ::unlink(g_partialName);
  // The handler was reset on entry: the signal now ends the program as it would have.
  std::raise(signal);
}

} // namespace

bool IsReadOnly(const fs::path& path, const fs::file_status& status) {
  constexpr fs::perms kWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((status.permissions() & kWrite) == fs::perms::none)
    return true; // for everyone, the administrator included
  return ::access(path.c_str(), W_OK) != 0 && errno == EACCES;
}

int OpenNew(const fs::path& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

FlushCall ReplaceFlushCall(FlushCall call) {
  return std::exchange(g_flush, call);
}

int FlushToDisk(int fd) {
  return g_flush(fd);
}

bool ReplacedFileState(const fs::path& target, struct stat& old) {
  return ::stat(target.c_str(), &old) == 0;
}

// The administrator may give any owner and group; a user may keep a group it belongs to. The
// set-user-ID and set-group-ID bits are kept only together with the owner and group they were
// set for.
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

// Some filesystems cannot flush a folder; the file's own data is on the disk by then either way.
void FlushFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    FlushToDisk(fd);
    ::close(fd);
  }
}

std::string WriteFailure(int error, std::size_t size) {
  std::string reason = std::strerror(error);
  struct rlimit limit {};
  if (error == EFBIG && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    reason += " (a file-size limit, ulimit -f, allows " + std::to_string(limit.rlim_cur) +
              " bytes; this file has " + std::to_string(size) + ")";
  return reason;
}

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &g_heldFrom);
}

SignalsHeld::~SignalsHeld() {
  ::sigprocmask(SIG_SETMASK, &g_heldFrom, nullptr);
}

EndingSignalsGuard::EndingSignalsGuard() {
  struct sigaction action {};
  action.sa_handler = RemovePartialAndEnd;
  action.sa_flags = SA_RESETHAND | SA_NODEFER; // the raise in the handler ends the program
  sigfillset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    ::sigaction(kEndingSignals[i], &action, &g_previous[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &g_previousFileSize);
}

EndingSignalsGuard::~EndingSignalsGuard() {
  Disarm();
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  ::sigaction(SIGXFSZ, &g_previousFileSize, nullptr);
}

bool EndingSignalsGuard::Arm(const fs::path& name) {
  const auto& text = name.native();
  if (text.size() >= std::size(g_partialName))
    return false;
  std::copy(text.begin(), text.end(), g_partialName);
  g_partialName[text.size()] = 0;
  g_partialArmed = 1;
  return true;
}

void EndingSignalsGuard::Disarm() {
  g_partialArmed = 0;
}

#ifdef O_TMPFILE
// The file is linked in under a unique name and renamed over the target with every signal held,
// so no moment exists in which a signal could leave that name behind.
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
#else
bool WriteUnnamed(const std::string&, const fs::path&, const struct stat*, const void*,
                  std::size_t) {
  return false; // no unnamed files on this system
}
#endif

} // namespace backend

} // namespace setup::pkgtool
