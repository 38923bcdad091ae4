#include "tool_support.h"

#include "text/code_page.h"
#include "text/unicode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#ifdef _WIN32
#include <stdlib.h> // _wpgmptr, _pgmptr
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
