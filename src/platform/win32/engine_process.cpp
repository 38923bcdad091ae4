#include "platform/win32/engine_process.h"

#include "platform/text_encoding.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/system_library.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

#include <vector>

namespace setup::win32 {

namespace {

// From the COM and error headers that the lean <windows.h> leaves out.
constexpr DWORD kCoInitApartmentThreaded = 0x2;
constexpr DWORD kCoInitDisableOle1Dde = 0x4;
constexpr DWORD kErrorElevationRequired = 740;

using ShellExecuteExWFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
using CoInitializeExFunction = HRESULT(WINAPI*)(void*, DWORD);

ShellExecuteExWFunction ShellExecuteExFunction() {
  static ShellExecuteExWFunction function = [] {
    // The shell may hand the start to COM objects; it asks for an initialised apartment.
    if (HMODULE ole32 = LoadSystemLibrary(L"ole32.dll")) {
      auto coInitializeEx = reinterpret_cast<CoInitializeExFunction>(
          reinterpret_cast<void*>(GetProcAddress(ole32, "CoInitializeEx")));
      if (coInitializeEx != nullptr)
        coInitializeEx(nullptr, kCoInitApartmentThreaded | kCoInitDisableOle1Dde);
    }
    HMODULE shell32 = LoadSystemLibrary(L"shell32.dll");
    return shell32 == nullptr ? nullptr
                              : reinterpret_cast<ShellExecuteExWFunction>(reinterpret_cast<void*>(
                                    GetProcAddress(shell32, "ShellExecuteExW")));
  }();
  return function;
}

// The application and its arguments in UTF-16. False, and nothing to start, when
// `systemCommandLine` (the line the system will hand the program) is longer than the system
// takes, or when a text is not WTF-8 and so names nothing.
bool PrepareStart(const std::string& systemCommandLine, const std::string& application,
                  const std::string& arguments, std::wstring& wideApplication,
                  std::wstring& wideArguments) {
  try {
    if (!FitsCommandLineLimit(systemCommandLine))
      return false;
    wideApplication = Widen(application);
    wideArguments = Widen(arguments);
    return true;
  } catch (...) {
    return false;
  }
}

} // namespace

ProgramRun RunProcessAndWait(const std::string& application, const std::string& commandLine,
                             std::unique_ptr<FileHold> hold) {
  std::wstring wideApplication, wideCommandLine;
  if (!PrepareStart(commandLine, application, commandLine, wideApplication, wideCommandLine))
    return {};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  std::vector<wchar_t> mutableCommandLine(wideCommandLine.begin(), wideCommandLine.end());
  mutableCommandLine.push_back(L'\0');
  BOOL started =
      CreateProcessW(wideApplication.c_str(), mutableCommandLine.data(), /*process=*/nullptr,
                     /*thread=*/nullptr, /*inheritHandles=*/FALSE, /*flags=*/0,
                     /*environment=*/nullptr, /*directory=*/nullptr, &startup, &process);
  DWORD error = GetLastError();
  hold.reset(); // the system has the image now; the loader must be able to delete it later
  if (!started)
    return {error == kErrorElevationRequired ? StartOutcome::ElevationRequired
                                             : StartOutcome::Failed};
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  return WaitServingQueue(process.hProcess);
}

ProgramRun RunElevatedProcessAndWait(const std::string& application, const std::string& parameters,
                                     const std::string& folder) {
  static const ShellStart shellStart = [](SHELLEXECUTEINFOW& info) -> DWORD {
    ShellExecuteExWFunction shellExecuteEx = ShellExecuteExFunction();
    if (shellExecuteEx == nullptr)
      return ERROR_PROC_NOT_FOUND;
    return shellExecuteEx(&info) ? 0 : GetLastError();
  };
  return RunElevatedProcessAndWait(application, parameters, folder, shellStart);
}

ProgramRun RunElevatedProcessAndWait(const std::string& application, const std::string& parameters,
                                     const std::string& folder, const ShellStart& shellStart) {
  std::wstring wideApplication, wideParameters, wideFolder;
  // The system's line: the quoted name, a blank, the parameters.
  if (!PrepareStart("\"" + application + "\" " + parameters, application, parameters,
                    wideApplication, wideParameters))
    return {};
  try {
    wideFolder = Widen(folder);
  } catch (...) {
    return {}; // not WTF-8: no folder of that name
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the start is complete when the call returns, as this thread waits right after.
  // FLAG_NO_UI: a failure is reported once, by the loader's own box, not also by the shell's
  // (the request for the rights is not an error box and is still shown).
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = wideApplication.c_str();
  info.lpParameters = wideParameters.c_str();
  // The elevated program would otherwise start in the system folder, where relative paths of
  // its command line name other files than the user meant.
  info.lpDirectory = wideFolder.empty() ? nullptr : wideFolder.c_str();
  info.nShow = SW_SHOW;
  if (DWORD error = shellStart(info); error != 0)
    return {error == ERROR_CANCELLED ? StartOutcome::Declined : StartOutcome::Failed};
  if (info.hProcess == nullptr)
    return {}; // started through something that gives no process: it cannot be waited for
  UniqueHandle processHandle(info.hProcess);
  return WaitServingQueue(info.hProcess);
}

} // namespace setup::win32
