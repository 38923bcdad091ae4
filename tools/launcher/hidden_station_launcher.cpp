// Starts a program where nobody can see it, as a service or a deployment tool does: on a window
// station of its own, which is not visible, with a desktop on it.
//
//   hidden_station_launcher [--stderr FILE] PROGRAM [ARGUMENT...]
//
// PROGRAM gets the arguments as they were typed. Its standard error is FILE (made anew) when
// given, else it gets no standard handles at all. Exits with PROGRAM's exit code once it has
// ended, or, when it has not ended within 30 seconds (a box is waiting that nobody can see), stops
// it and exits with 124; 125 when it could not be started. Its own standard error (a test's log)
// gets one line saying how PROGRAM ended, so that a log tells a program that ran and failed from
// one that never ran.
#include "platform/command_tail.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
#include "process/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kLimitMs = 30000;
constexpr int kExitTimedOut = 124;
constexpr int kExitNotStarted = 125;

using setup::win32::Narrow;
using setup::win32::UniqueHandle;
using setup::win32::Widen;

int Fail(const char* what) {
  std::fprintf(stderr, "hidden_station_launcher: %s (error %lu)\n", what,
               static_cast<unsigned long>(GetLastError()));
  return kExitNotStarted;
}

} // namespace

int main() {
  std::string tail = setup::CommandTailFromCommandLine(Narrow(GetCommandLineW()));
  std::size_t position = 0;
  std::string program = setup::NextParameter(tail, position);
  std::string errorFile;
  if (program == "--stderr") {
    errorFile = setup::NextParameter(tail, position);
    program = setup::NextParameter(tail, position);
  }
  if (program.empty()) {
    std::fprintf(stderr, "usage: hidden_station_launcher [--stderr FILE] PROGRAM [ARGUMENT...]\n");
    return kExitNotStarted;
  }

  // A new window station is not visible; the desktop is made on it while it is this
  // process's own, and the program is started there by name.
  HWINSTA original = GetProcessWindowStation();
  HWINSTA station = CreateWindowStationW(L"SetupHiddenStation", /*flags=*/0, WINSTA_ALL_ACCESS,
                                         /*security=*/nullptr);
  if (station == nullptr || !SetProcessWindowStation(station))
    return Fail("no window station");
  HDESK desktop = CreateDesktopW(L"Hidden", nullptr, nullptr, /*flags=*/0, GENERIC_ALL,
                                 /*security=*/nullptr);
  SetProcessWindowStation(original);
  if (desktop == nullptr)
    return Fail("no desktop");

  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, /*inherit=*/TRUE};
  UniqueHandle errorOutput;
  if (!errorFile.empty()) {
    errorOutput = UniqueHandle(CreateFileW(Widen(errorFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                           &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                           /*template=*/nullptr));
    if (!errorOutput.Valid())
      return Fail("cannot make the standard error file");
  }

  std::wstring desktopName = L"SetupHiddenStation\\Hidden";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.lpDesktop = desktopName.data();
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = errorOutput.Valid() ? errorOutput.Get() : nullptr;
  std::wstring line = L"\"" + Widen(program) + L"\"" + Widen(tail.substr(position));
  std::vector<wchar_t> mutableLine(line.begin(), line.end());
  mutableLine.push_back(L'\0');
  PROCESS_INFORMATION process{};
  ULONGLONG started = GetTickCount64();
  if (!CreateProcessW(Widen(program).c_str(), mutableLine.data(), nullptr, nullptr,
                      /*inheritHandles=*/errorOutput.Valid(), /*flags=*/0, nullptr, nullptr,
                      &startup, &process))
    return Fail("cannot start the program");
  UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);

  if (WaitForSingleObject(process.hProcess, kLimitMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "hidden_station_launcher: still running after %lu ms, stopped\n",
                 static_cast<unsigned long>(kLimitMs));
    TerminateProcess(process.hProcess, kExitTimedOut);
    WaitForSingleObject(process.hProcess, kLimitMs);
    return kExitTimedOut;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code))
    return Fail("no exit code");
  std::fprintf(stderr,
               "hidden_station_launcher: the program ended with exit code %#lx after %llu ms\n",
               static_cast<unsigned long>(code), GetTickCount64() - started);
  return static_cast<int>(code);
}
