#include "tool_support.h"

#include "platform/code_page.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <random>

#ifdef _WIN32
#include <io.h>
#include <stdlib.h>   // _wpgmptr, _pgmptr
#include <sys/stat.h> // _S_IREAD
#else
#include <unistd.h>
#endif
#ifndef O_BINARY
#define O_BINARY 0 // only Windows tells text from binary files
#endif

namespace setup::pkgtool {

namespace fs = std::filesystem;

void Fail(ExitCode code, const std::string& message) {
  throw Failure{code, message};
}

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

namespace {

// Opens a new file of a name no other file has, beside `target`: the file name, a random part
// and ".partial". O_EXCL makes sure an existing file is never opened.
int OpenUniqueBeside(const fs::path& target, fs::path& partial) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.partial", static_cast<unsigned>(random()));
    partial = target;
    partial += suffix;
#ifdef _WIN32
    int fd =
        ::_wopen(partial.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
#endif
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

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

} // namespace

void RequireReplaceableOutput(const std::string& path) {
  // The system's view of the path decides what it is: a link to a pipe, as /dev/stdout may be,
  // is a pipe.
  fs::path named = PathOf(path);
  std::error_code error;
  fs::file_status status = fs::status(named, error);
  if (!fs::exists(status))
    return;
  if (!fs::is_regular_file(status))
    Fail(kWriteFailed,
         "cannot write '" + path + "': it is " + KindOf(status.type()) + ", not a regular file");
  if (IsReadOnly(named, status))
    Fail(kWriteFailed, "cannot write '" + path + "': it is read-only");
}

void WriteOutput(const std::string& path, const void* data, std::size_t size) {
  RequireReplaceableOutput(path);
  // A regular file is replaced where its link leads, the link itself kept.
  fs::path target = FollowLinks(PathOf(path), path);
  fs::path partial;
  int fd = OpenUniqueBeside(target, partial);
  if (fd < 0)
    Fail(kWriteFailed, "cannot write '" + path + "': " + std::strerror(errno));
  const char* next = static_cast<const char*>(data);
  std::size_t left = size;
  int failure = 0;
  while (left > 0 && failure == 0) {
    auto chunk = static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30));
    auto written = ::write(fd, next, chunk);
    if (written <= 0)
      failure = written < 0 ? errno : ENOSPC;
    else {
      next += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  if (::close(fd) != 0 && failure == 0)
    failure = errno;
  std::error_code error;
  if (failure != 0) {
    fs::remove(partial, error);
    Fail(kWriteFailed, "cannot write '" + path + "': " + std::strerror(failure));
  }
  fs::rename(partial, target, error); // replaces an existing file, on Windows too
  if (error) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    Fail(kWriteFailed, "cannot write '" + path + "': " + error.message());
  }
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
  std::error_code error;
  fs::path program;
#ifdef _WIN32
  // The C run-time's full path of the program: the wide one where the run-time keeps it, which
  // names every folder; the ANSI one otherwise.
  if (_wpgmptr != nullptr && *_wpgmptr != L'\0')
    program = _wpgmptr;
  else if (_pgmptr != nullptr)
    program = _pgmptr;
#else
  program = fs::read_symlink("/proc/self/exe", error);
#endif
  return program.parent_path().parent_path() / "share" / SETUP_PROJECT_NAME;
}

void RequireVisibleName(const std::string& name, const std::string& option) {
  // Unicode's White_Space characters that are not controls.
  auto isBlank = [](char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  };
  bool visible = false;
  std::size_t position = 1;
  for (std::size_t at = 0; at < name.size(); ++position) {
    std::optional<char32_t> c = NextUtf8(name, at);
    if (!c) {
      ++at;
      visible = true;
      continue;
    }
    if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
      Fail(kUsage, option + " holds a control character (" + CodePointName(*c) + ") at character " +
                       std::to_string(position) + "; the prompt shows the name on one line");
    }
    visible = visible || !isBlank(*c);
  }
  if (!visible)
    Fail(kUsage, option + " is only blanks; the prompt and the engine show it: name the "
                          "application");
}

unsigned CheckedCodePage(unsigned codePage) {
  if (!IsSupportedCodePage(codePage))
    Fail(kUsage, "--codepage " + std::to_string(codePage) +
                     " is not an ANSI code page of Windows that the loader can show: take 874, "
                     "1250 to 1258, 932, 936, 949 or 950");
  return codePage;
}

} // namespace setup::pkgtool
