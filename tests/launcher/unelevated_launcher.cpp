// Starts a program without administrator rights, as a user's double-click starts it where UAC
// is on: with the limited token linked to this process's elevated one.
//
//   unelevated_launcher PROGRAM [ARGUMENT...]   exits with PROGRAM's exit code once it has
//                                               ended; 124 when it has not ended within 60
//                                               seconds (then it is stopped), 125 when it could
//                                               not be started unelevated
//   unelevated_launcher --elevation             prints "elevated=0|1 type=N" for its own token
//                                               (TokenElevation, TokenElevationType) and exits 0
//
// PROGRAM gets the arguments as they were typed, and the launcher's standard handles.
#include "platform/command_tail.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
#include "process/command_line.h"

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kLimitMs = 60000;
constexpr int kExitTimedOut = 124;
constexpr int kExitNotStarted = 125;

using setup::win32::Narrow;
using setup::win32::UniqueHandle;

int Fail(const char* what) {
  std::fprintf(stderr, "unelevated_launcher: %s (error %lu)\n", what,
               static_cast<unsigned long>(GetLastError()));
  return kExitNotStarted;
}

int PrintElevation() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
    return Fail("no process token");
  UniqueHandle token(raw);
  TOKEN_ELEVATION elevation{};
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) ||
      !GetTokenInformation(token.Get(), TokenElevationType, &type, sizeof type, &size))
    return Fail("no elevation information");
  std::printf("elevated=%lu type=%d\n", static_cast<unsigned long>(elevation.TokenIsElevated),
              static_cast<int>(type));
  return 0;
}

} // namespace

int main() {
  std::string commandLine = Narrow(GetCommandLineW());
  std::string tail = setup::CommandTailFromCommandLine(commandLine);
  std::size_t position = 0;
  std::string program = setup::NextParameter(tail, position);
  if (program == "--elevation")
    return PrintElevation();
  if (program.empty()) {
    std::fprintf(stderr, "usage: unelevated_launcher PROGRAM [ARGUMENT...]\n");
    return kExitNotStarted;
  }

  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
    return Fail("no process token");
  UniqueHandle token(raw);
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenLinkedToken, &linked, sizeof linked, &size))
    return Fail("no linked token");
  UniqueHandle limited(linked.LinkedToken);
  // The linked token is an impersonation token; a process needs a primary one.
  HANDLE primaryRaw = nullptr;
  if (!DuplicateTokenEx(limited.Get(), MAXIMUM_ALLOWED, /*attributes=*/nullptr,
                        SecurityImpersonation, TokenPrimary, &primaryRaw))
    return Fail("the linked token cannot be made primary");
  UniqueHandle primary(primaryRaw);

  // The program's own name as typed, then the rest of the line exactly.
  std::wstring line = setup::win32::Widen(
      "\"" + program + "\"" + (position < tail.size() ? tail.substr(position) : std::string()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessAsUserW(primary.Get(), setup::win32::Widen(program).c_str(), line.data(),
                            nullptr, nullptr, /*inheritHandles=*/FALSE, 0, nullptr, nullptr,
                            &startup, &process))
    return Fail("the program could not be started with the limited token");
  UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, kLimitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, kExitTimedOut);
    WaitForSingleObject(process.hProcess, 10000);
    return kExitTimedOut;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code))
    return Fail("no exit code");
  return static_cast<int>(code);
}
