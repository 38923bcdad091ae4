// The kit's system on Windows: the package opened with the wide functions, shared for reading;
// the facts of the run and the failure reports through the loader's own Windows code, so that an
// engine's reports take the loader's form and event source.
#include "errors/exception.h"
#include "kit/kit_error.h"
#include "kit/kit_report.h"
#include "kit/kit_system.h"
#include "platform/win32/unattended_report.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <climits>

namespace setup::kit {

namespace {

[[noreturn]] void ThrowLastError() {
  DWORD code = GetLastError();
  if (code == ERROR_HANDLE_EOF)
    throw EInOutError(kIoReadBeyondEnd);
  throw EInOutError(static_cast<std::int16_t>(std::min<DWORD>(code, SHRT_MAX)));
}

// A file open for reading through one handle.
class ReadFile final : public File {
public:
  explicit ReadFile(win32::UniqueHandle handle) : handle_(std::move(handle)) {}

  std::int32_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.Get(), &size))
      ThrowLastError();
    return static_cast<std::int32_t>(std::min<LONGLONG>(size.QuadPart, INT32_MAX));
  }

  std::int32_t Position() override {
    LARGE_INTEGER zero{}, position;
    if (!SetFilePointerEx(handle_.Get(), zero, &position, FILE_CURRENT))
      ThrowLastError();
    return static_cast<std::int32_t>(std::min<LONGLONG>(position.QuadPart, INT32_MAX));
  }

  void Seek(std::int32_t position) override {
    LARGE_INTEGER target;
    target.QuadPart = position;
    if (!SetFilePointerEx(handle_.Get(), target, nullptr, FILE_BEGIN))
      ThrowLastError();
  }

  void ReadExact(void* buffer, std::uint32_t count) override {
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
      DWORD got = 0;
      if (!::ReadFile(handle_.Get(), out, count, &got, nullptr))
        ThrowLastError();
      if (got == 0)
        throw EInOutError(kIoReadBeyondEnd);
      out += got;
      count -= got;
    }
  }

  void WriteExact(const void*, std::uint32_t) override { throw EInOutError(ERROR_ACCESS_DENIED); }

  void Close() override {
    HANDLE handle = handle_.Release();
    if (handle != nullptr && !CloseHandle(handle))
      ThrowLastError();
  }

private:
  win32::UniqueHandle handle_;
};

} // namespace

std::unique_ptr<File> OpenPackageFile(const std::string& path) {
  HANDLE handle = CreateFileW(win32::SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              /*security=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              /*template=*/nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    ThrowLastError();
  return std::make_unique<ReadFile>(win32::UniqueHandle(handle));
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
