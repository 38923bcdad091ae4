#include "platform/win32/engine_process.h"

#include "platform/command_line_limit.h"
#include "platform/folder_security.h"
#include "platform/start_failure.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/system_library.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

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

constexpr std::wstring_view kNoCurrentFolderSearch = L"NoDefaultCurrentDirectoryInExePath";

// How the system orders the names of an environment block: by their upper-case forms.
int CompareNames(std::wstring_view left, std::wstring_view right) {
  int order = CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                   static_cast<int>(right.size()), /*ignoreCase=*/TRUE);
  return order - CSTR_EQUAL;
}

} // namespace

std::wstring EngineEnvironment(const wchar_t* block) {
  std::wstring environment;
  bool added = false;
  auto add = [&] {
    environment.append(kNoCurrentFolderSearch).append(L"=1").push_back(L'\0');
    added = true;
  };
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    std::wstring_view variable = entry;
    // A leading '=' belongs to the name (the system's per-drive folders, "=C:=C:\...").
    std::size_t equals = variable.find(L'=', 1);
    std::wstring_view name = variable.substr(0, equals);
    int order = CompareNames(name, kNoCurrentFolderSearch);
    if (!added && order >= 0 && name[0] != L'=')
      add();
    if (order == 0)
      continue; // the loader's own value gives way to the one that matters
    environment.append(variable).push_back(L'\0');
  }
  if (!added)
    add();
  environment.push_back(L'\0');
  return environment;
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
  // its command line name what the user meant), so it must not look for programs there.
  std::wstring environment;
  if (NeedsProtectedFolder(CurrentProcessRights())) {
    // Without the loader's own block, the engine gets the variable alone rather than none.
    wchar_t* own = GetEnvironmentStringsW();
    environment = EngineEnvironment(own);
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
