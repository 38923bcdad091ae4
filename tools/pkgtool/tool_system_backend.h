// What differs between Windows and the other systems under tool_system.h, one implementation for
// each: tool_system_posix.cpp and tool_system_win32.cpp (CMake takes the one of the system it
// builds for). tool_system.cpp holds the rest, the same code everywhere, on top of these.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>

namespace setup::pkgtool::backend {

// From tool_system.cpp, for both back ends:

// The folder a file of `target` goes into: "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& target);
// The full path of the program pkgtool runs as (empty where the system does not tell).
std::filesystem::path ProgramPath();
// The whole buffer into `fd`; 0, or the errno of the write that failed.
int WriteAll(int fd, const void* data, std::size_t size);

// A random name beside `target` that no file has yet: the file name, a random part and
// ".partial". `open` makes the file with O_EXCL, so an existing file is never opened; it
// returns the descriptor or -1 with errno set.
template <typename Open>
int MakeUniqueBeside(const std::filesystem::path& target, std::filesystem::path& name, Open open) {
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

// From each back end:

// Whether this process may not write the regular file `path` of `status`, beyond what its mode
// bits say for everyone.
bool IsReadOnly(const std::filesystem::path& path, const std::filesystem::file_status& status);

// Makes the new file `name` for writing, never opening an existing one; the descriptor, or -1
// with errno set.
int OpenNew(const std::filesystem::path& name);

// The call that puts a file's bytes on the disk (fsync, _commit); 0 or the errno it failed with.
// Every new file and, where the system can, its folder after the rename pass through it. A test
// may put a call of its own in front, which must end by calling the one it replaced.
using FlushCall = int (*)(int fd);
FlushCall ReplaceFlushCall(FlushCall call);
int FlushToDisk(int fd);

// The state of the file that the output replaces, when there is one and this system keeps what
// is taken over (owner, group, mode); false otherwise.
bool ReplacedFileState(const std::filesystem::path& target, struct stat& old);
// Gives the new file `fd` what `old` says it may take over; 0 or the errno.
int TakeOverOwnerAndMode(int fd, const struct stat& old);
// Makes a rename in `folder` durable, where the system can flush a folder.
void FlushFolder(const std::filesystem::path& folder);

// The reason a write of `size` bytes failed with `error`, in the packager's words where the
// system's are not enough.
std::string WriteFailure(int error, std::size_t size);

// Writes `size` bytes to `target` through a file that has no name until it takes the target's
// place (`old`: the replaced file's state, or null); false, with nothing made, where the system
// or the filesystem has no such files. Fails with exit 1 as WriteOutput does.
bool WriteUnnamed(const std::string& path, const std::filesystem::path& target,
                  const struct stat* old, const void* data, std::size_t size);

// Holds back every signal a handler could catch while in scope (nothing where the system has no
// such signals): the moments in which the new file has a name that a handler could not clean up
// or a signal could slip between two steps. Never nested.
class SignalsHeld {
public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// While in scope, a signal that ends pkgtool first removes the armed named file, and a file-size
// limit fails the write instead of ending pkgtool. The handlers in place before come back at the
// end. pkgtool writes one output at a time, so one guard at a time exists.
class EndingSignalsGuard {
public:
  EndingSignalsGuard();
  ~EndingSignalsGuard();
  EndingSignalsGuard(const EndingSignalsGuard&) = delete;
  EndingSignalsGuard& operator=(const EndingSignalsGuard&) = delete;

  // From now on a signal removes `name`; false when the name is too long to keep, which leaves
  // the file to the other ways out only.
  bool Arm(const std::filesystem::path& name);
  void Disarm();
};

} // namespace setup::pkgtool::backend
