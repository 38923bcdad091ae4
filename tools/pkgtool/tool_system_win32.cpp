// tool_system's back end on Windows: paths are UTF-16 (taken and printed as UTF-8), the new file
// is always named beside the output, and the C run-time's signals remove it first.
#include "tool_system.h"
#include "tool_system_backend.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h> // _wpgmptr, _pgmptr
#include <utility>

namespace setup::pkgtool {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end())); // to the system's UTF-16
}

std::string PathText(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace backend {

fs::path ProgramPath() {
  // The C run-time's full path of the program: the wide one where the run-time keeps it, which
  // names every folder; the ANSI one otherwise.
  fs::path program;
  if (_wpgmptr != nullptr && *_wpgmptr != L'\0')
    program = _wpgmptr;
  else if (_pgmptr != nullptr)
    program = _pgmptr;
  return program;
}

namespace {

int SystemFlush(int fd) {
  return ::_commit(fd) == 0 ? 0 : errno;
}
FlushCall g_flush = SystemFlush;

// The named new file, removed when a signal ends pkgtool before the file has taken the output's
// place; one slot serves, as one output is written at a time.
wchar_t g_partialName[4096];
volatile std::sig_atomic_t g_partialArmed = 0;

// The signals the C run-time raises that end a program.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGABRT, SIGSEGV, SIGFPE, SIGILL, SIGBREAK};
using Handler = void (*)(int);
Handler g_previous[std::size(kEndingSignals)]{};

extern "C" void RemovePartialAndEnd(int signal) {
  if (g_partialArmed != 0)
    ::_wunlink(g_partialName);
  // The signal now ends the program as it would have.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

} // namespace

bool IsReadOnly(const fs::path&, const fs::file_status& status) {
  constexpr fs::perms kWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  return (status.permissions() & kWrite) == fs::perms::none; // the read-only attribute
}

int OpenNew(const fs::path& name) {
  return ::_wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

FlushCall ReplaceFlushCall(FlushCall call) {
  return std::exchange(g_flush, call);
}

int FlushToDisk(int fd) {
  return g_flush(fd);
}

bool ReplacedFileState(const fs::path&, struct stat&) {
  return false; // a new file has the folder's access list, as the old one had
}

int TakeOverOwnerAndMode(int, const struct stat&) {
  return 0;
}

void FlushFolder(const fs::path&) {} // a folder cannot be flushed here

std::string WriteFailure(int error, std::size_t) {
  return std::strerror(error);
}

SignalsHeld::SignalsHeld() {}
SignalsHeld::~SignalsHeld() {}

EndingSignalsGuard::EndingSignalsGuard() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    g_previous[i] = std::signal(kEndingSignals[i], RemovePartialAndEnd);
}

EndingSignalsGuard::~EndingSignalsGuard() {
  Disarm();
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    std::signal(kEndingSignals[i], g_previous[i]);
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

bool WriteUnnamed(const std::string&, const fs::path&, const struct stat*, const void*,
                  std::size_t) {
  return false; // Windows has no unnamed files
}

} // namespace backend

} // namespace setup::pkgtool
