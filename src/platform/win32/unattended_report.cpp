#include "platform/win32/unattended_report.h"

#include "platform/win32/system_library.h"
#include "platform/win32/windows_api.h"

#include <algorithm>

namespace setup::win32 {

namespace {

// Room for any box text (255 characters and a full stop) and its terminating zero.
constexpr std::size_t kMaxUnits = 512;
// The event's number within the source; with no message file registered, the event's strings
// are shown as they are.
constexpr DWORD kErrorEventId = 1;

// The box text `text` (ANSI code page) in UTF-16 in `out`, zero-terminated; cut where it would not
// fit. Returns the number of units before the zero.
std::size_t FromAnsi(std::string_view text, wchar_t (&out)[kMaxUnits]) {
  // No ANSI code page, UTF-8 included, needs more UTF-16 units than bytes.
  int bytes = static_cast<int>(std::min(text.size(), kMaxUnits - 1));
  int units = bytes == 0 ? 0
                         : MultiByteToWideChar(CP_ACP, /*flags=*/0, text.data(), bytes, out,
                                               static_cast<int>(kMaxUnits - 1));
  out[units] = L'\0';
  return static_cast<std::size_t>(units);
}

template <class Function> Function Find(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool AskWindowStationVisible() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr)
    user32 = LoadSystemLibrary(L"user32.dll");
  if (user32 == nullptr)
    return true;
  auto getProcessWindowStation =
      Find<decltype(&GetProcessWindowStation)>(user32, "GetProcessWindowStation");
  auto getUserObjectInformation =
      Find<decltype(&GetUserObjectInformationW)>(user32, "GetUserObjectInformationW");
  if (getProcessWindowStation == nullptr || getUserObjectInformation == nullptr)
    return true;
  HWINSTA station = getProcessWindowStation();
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (station == nullptr ||
      !getUserObjectInformation(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

} // namespace

bool WindowStationVisible() noexcept {
  static const bool visible = [] {
    try {
      return AskWindowStationVisible();
    } catch (...) {
      return true; // no memory to name USER32's path with, on a system without search flags
    }
  }();
  return visible;
}

void ReportToEventLog(const char* text, const char* caption) noexcept {
  HANDLE source = RegisterEventSourceW(/*server=*/nullptr, L"" SETUP_EVENT_SOURCE);
  if (source == nullptr)
    return;
  wchar_t wideCaption[kMaxUnits], wideText[kMaxUnits];
  const wchar_t* strings[2];
  WORD count = 0;
  if (caption != nullptr) {
    FromAnsi(caption, wideCaption);
    strings[count++] = wideCaption;
  }
  FromAnsi(text, wideText);
  strings[count++] = wideText;
  ReportEventW(source, EVENTLOG_ERROR_TYPE, /*category=*/0, kErrorEventId, /*user=*/nullptr, count,
               /*dataSize=*/0, strings, /*data=*/nullptr);
  DeregisterEventSource(source);
}

void WriteToStandardError(std::string_view line) noexcept {
  HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (output == nullptr || output == INVALID_HANDLE_VALUE || GetConsoleMode(output, &mode))
    return;
  wchar_t wide[kMaxUnits];
  std::size_t units = FromAnsi(line, wide);
  char utf8[3 * kMaxUnits + 2]; // three bytes at most for each unit, then CR LF
  int bytes = units == 0 ? 0
                         : WideCharToMultiByte(CP_UTF8, /*flags=*/0, wide, static_cast<int>(units),
                                               utf8, 3 * kMaxUnits, nullptr, nullptr);
  utf8[bytes++] = '\r';
  utf8[bytes++] = '\n';
  DWORD written = 0;
  WriteFile(output, utf8, static_cast<DWORD>(bytes), &written, /*overlapped=*/nullptr);
}

} // namespace setup::win32
