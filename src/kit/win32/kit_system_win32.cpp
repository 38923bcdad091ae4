// The kit's system on Windows: the package opened as the loader opens its files, shared for
// reading; the facts of the run and the failure reports through the loader's own Windows code, so
// that an engine's reports take the loader's form and event source.
#include "errors/exception.h"
#include "kit/kit_error.h"
#include "kit/kit_report.h"
#include "kit/kit_system.h"
#include "platform/win32/unattended_report.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/windows_api.h"

namespace setup::kit {

std::unique_ptr<File> OpenPackageFile(const std::string& path) {
  return win32::MakeFile(win32::OpenForReading(path));
}

std::string OwnCommandLine() {
  return win32::Narrow(GetCommandLineW());
}

SystemFacts ReadSystemFacts() {
  SystemFacts facts;
  DWORD session = 0;
  facts.sessionZero = ProcessIdToSessionId(GetCurrentProcessId(), &session) && session == 0;
  facts.boxesVisible = win32::WindowStationVisible();
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
      facts.elevated = elevation.TokenIsElevated != 0;
    CloseHandle(token);
  }
  return facts;
}

void HardenDllSearch() {
  using Function = BOOL(WINAPI*)(DWORD);
  auto setDefault = reinterpret_cast<Function>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault == nullptr)
    throw KitError(SE_E_UNSUPPORTED,
                   "this system has no SetDefaultDllDirectories (Windows 7 without KB2533623)");
  if (!setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    DWORD code = GetLastError();
    throw KitError(SE_E_IO, "SetDefaultDllDirectories failed", static_cast<int>(code));
  }
}

void WriteFailure(FailureId id, std::string_view program, std::string_view prefix,
                  const char* caption, const std::string& text) noexcept {
  win32::ReportToEventLog(id, program, text.c_str(), caption);
  try {
    win32::WriteToStandardError(prefix, OneLine(text));
  } catch (...) {
  }
}

std::string BoxText(std::string_view utf8) {
  bool exact = false;
  return win32::ToCodePage(win32::Widen(utf8), GetACP(), exact);
}

} // namespace setup::kit
