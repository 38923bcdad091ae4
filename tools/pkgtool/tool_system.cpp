#include "tool_system.h"

#include "tool_system_backend.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h> // write, close (MinGW's as well)

namespace setup::pkgtool {

namespace fs = std::filesystem;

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

fs::path InstalledDataFolder() {
  return backend::ProgramPath().parent_path().parent_path() / "share" / SETUP_PROJECT_NAME;
}

std::optional<fs::path> BuildTreeFolder(const std::string& preset) {
  // pkgtool lies one folder deep in its build folder (tools/ or bin/), which CMake marks with
  // its cache; the presets' build folders are siblings.
  fs::path own = backend::ProgramPath().parent_path().parent_path();
  std::error_code error;
  if (own.empty() || !fs::is_regular_file(own / "CMakeCache.txt", error))
    return std::nullopt;
  return own.parent_path() / preset;
}

namespace backend {

fs::path FolderOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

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

} // namespace backend

namespace {

using backend::FolderOf;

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

// Writes through a named file beside the target, which every way out that can be caught removes.
void WriteNamed(const std::string& path, const fs::path& target, const struct stat* old,
                const void* data, std::size_t size, backend::EndingSignalsGuard& guard) {
  fs::path name;
  int fd;
  {
    backend::SignalsHeld held; // no signal between the file's making and the arming of its name
    fd = backend::MakeUniqueBeside(target, name, backend::OpenNew);
    if (fd >= 0)
      guard.Arm(name);
  }
  if (fd < 0)
    Fail(kWriteFailed, "cannot write '" + path + "': " + std::strerror(errno));
  int failure = backend::WriteAll(fd, data, size);
  if (failure == 0 && old != nullptr)
    failure = backend::TakeOverOwnerAndMode(fd, *old);
  if (failure == 0)
    failure = backend::FlushToDisk(fd);
  if (::close(fd) != 0 && failure == 0)
    failure = errno;
  std::error_code error;
  if (failure == 0) {
    backend::SignalsHeld held;       // renamed and disarmed as one step
    fs::rename(name, target, error); // replaces an existing file, on Windows too
    if (!error)
      guard.Disarm();
  }
  if (failure != 0 || error) {
    std::error_code ignored;
    fs::remove(name, ignored);
    guard.Disarm();
    Fail(kWriteFailed, "cannot write '" + path + "': " +
                           (failure != 0 ? backend::WriteFailure(failure, size) : error.message()));
  }
  backend::FlushFolder(FolderOf(target));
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
    if (backend::IsReadOnly(named, status))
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
  backend::EndingSignalsGuard guard;
  struct stat old {};
  bool replacing = backend::ReplacedFileState(target, old);
  if (kind == NewFile::kUnnamedWhereSupported &&
      backend::WriteUnnamed(path, target, replacing ? &old : nullptr, data, size))
    return;
  WriteNamed(path, target, replacing ? &old : nullptr, data, size, guard);
}

} // namespace setup::pkgtool
