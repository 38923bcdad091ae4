#include "platform/win32/engine_process.h"

#include "platform/command_line_limit.h"
#include "platform/folder_security.h"
#include "platform/start_failure.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/system_library.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

#include <algorithm>
#include <cwchar>
#include <string_view>
#include <vector>

namespace setup::win32 {

namespace {

// From the COM headers that the lean <windows.h> leaves out.
constexpr DWORD kCoInitApartmentThreaded = 0x2;
constexpr DWORD kCoInitDisableOle1Dde = 0x4;

// The portable codes are the system's (the other two are not in these headers).
static_assert(kSystemErrorCancelled == ERROR_CANCELLED);
static_assert(kSystemErrorAccessDisabledByPolicy == ERROR_ACCESS_DISABLED_BY_POLICY);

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

// How the system orders the names of an environment block: by their upper-case forms.
int CompareNames(std::wstring_view left, std::wstring_view right) {
  int order = CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                   static_cast<int>(right.size()), /*ignoreCase=*/TRUE);
  return order - CSTR_EQUAL;
}

} // namespace

std::wstring EngineEnvironment(const wchar_t* block, std::wstring_view temporaryFolder) {
  // In the system's order of names; the first one's value is "1", the others' the folder.
  static const wchar_t* const kNames[] = {L"NoDefaultCurrentDirectoryInExePath", L"TEMP", L"TMP"};
  constexpr int kCount = 3;
  std::wstring environment;
  int next = 0; // the first of the variables not written yet
  for (const wchar_t* entry = block;; entry += std::wcslen(entry) + 1) {
    bool last = entry == nullptr || *entry == L'\0';
    // A leading '=' belongs to the name (the system's per-drive folders, "=C:=C:\...").
    std::wstring_view variable = last ? L"" : entry;
    std::wstring_view name = variable.substr(0, variable.find(L'=', 1));
    // The variables whose place is before this one's (all that are left after the last).
    for (; next < kCount && (last || (name[0] != L'=' && CompareNames(name, kNames[next]) >= 0));
         ++next) {
      environment.append(kNames[next]).push_back(L'=');
      if (next == 0)
        environment.push_back(L'1');
      else
        environment.append(temporaryFolder.data(), temporaryFolder.size());
      environment.push_back(L'\0');
    }
    if (last)
      break;
    bool replaced = false;
    for (const wchar_t* own : kNames)
      replaced = replaced || CompareNames(name, own) == 0;
    if (!replaced) // the loader's own value gives way to the one that matters
      environment.append(variable.data(), variable.size()).push_back(L'\0');
  }
  environment.push_back(L'\0');
  return environment;
}

std::wstring EngineTemporaryFolder(const std::wstring& application) {
  // The engine is a file of the loader's own folder: the folder that holds that one, two names up.
  std::wstring folder = application.substr(0, application.rfind(L'\\'));
  folder.resize(std::min(folder.size(), folder.rfind(L'\\')));
  return folder;
}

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
  // An engine with administrator rights runs in the user's current folder (relative paths of
  // its command line name what the user meant), so it must not look for programs there; and its
  // temporary files go where the user's programs cannot reach them.
  std::wstring environment;
  if (NeedsProtectedFolder(CurrentProcessRights())) {
    // Without the loader's own block, the engine gets the variables alone rather than none.
    wchar_t* own = GetEnvironmentStringsW();
    environment = EngineEnvironment(own, EngineTemporaryFolder(wideApplication));
    if (own != nullptr)
      FreeEnvironmentStringsW(own);
  }
  BOOL started =
      CreateProcessW(wideApplication.c_str(), mutableCommandLine.data(), /*process=*/nullptr,
                     /*thread=*/nullptr, /*inheritHandles=*/FALSE,
                     environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                     environment.empty() ? nullptr : environment.data(), /*directory=*/nullptr,
                     &startup, &process);
  DWORD error = GetLastError();
  hold.reset(); // the system has the image now; the loader must be able to delete it later
  if (!started)
    return {StartFailureOutcome(error)};
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  return WaitServingQueue(process.hProcess);
}

ShellSystem TheShellSystem() {
  return {[](SHELLEXECUTEINFOW& info) -> DWORD {
    ShellExecuteExWFunction shellExecuteEx = ShellExecuteExFunction();
    if (shellExecuteEx == nullptr)
      return ERROR_PROC_NOT_FOUND;
    return shellExecuteEx(&info) ? 0 : GetLastError();
  }};
}

ProgramRun RunElevatedProcessAndWait(const std::string& application, const std::string& parameters,
                                     const std::string& folder) {
  return RunElevatedProcessAndWait(application, parameters, folder, TheShellSystem());
}

ProgramRun RunElevatedProcessAndWait(const std::string& application, const std::string& parameters,
                                     const std::string& folder, const ShellSystem& shell) {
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
  if (DWORD error = shell.start(info); error != 0)
    return {ElevatedStartFailureOutcome(error)};
  if (info.hProcess == nullptr)
    return {}; // started through something that gives no process: it cannot be waited for
  UniqueHandle processHandle(info.hProcess);
  return WaitServingQueue(info.hProcess);
}

} // namespace setup::win32
