#include "tool_support.h"

#include "platform/code_page.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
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
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad())
    Fail(kUnreadable, "cannot read " + what + " '" + path + "': a read failed");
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

} // namespace

void WriteOutput(const std::string& path, const void* data, std::size_t size) {
  fs::path target = PathOf(path);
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

unsigned CheckedCodePage(unsigned codePage) {
  if (!IsSupportedCodePage(codePage))
    Fail(kUsage, "--codepage " + std::to_string(codePage) +
                     " is not an ANSI code page of Windows that the loader can show: take 874, "
                     "1250 to 1258, 932, 936, 949 or 950");
  return codePage;
}

} // namespace setup::pkgtool
