#include "platform/win32/unattended_report.h"

#include "platform/win32/system_library.h"

#include <algorithm>
#include <cstring>

namespace setup::win32 {

namespace {

// Room for any box text (255 characters and a full stop) and its terminating zero, and for a
// file name of 255 units.
constexpr std::size_t kMaxUnits = 512;

// `text` in code page `codePage` in UTF-16 in `out`, zero-terminated; cut where it would not
// fit. Returns the number of units before the zero.
std::size_t ToWide(UINT codePage, std::string_view text, wchar_t (&out)[kMaxUnits]) {
  // No code page, UTF-8 included, needs more UTF-16 units than bytes.
  int bytes = static_cast<int>(std::min(text.size(), kMaxUnits - 1));
  int units = bytes == 0 ? 0
                         : MultiByteToWideChar(codePage, /*flags=*/0, text.data(), bytes, out,
                                               static_cast<int>(kMaxUnits - 1));
  out[units] = L'\0';
  return static_cast<std::size_t>(units);
}

template <class Function> Function Find(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The system's own: ProcessIdToSessionId, and USER32's functions where it can be loaded.
StationSystem TheStationSystem() {
  StationSystem system;
  system.sessionOf = &ProcessIdToSessionId;
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr)
    user32 = LoadSystemLibrary(L"user32.dll");
  if (user32 != nullptr) {
    system.processStation =
        Find<decltype(system.processStation)>(user32, "GetProcessWindowStation");
    system.objectInformation =
        Find<decltype(system.objectInformation)>(user32, "GetUserObjectInformationW");
  }
  return system;
}

// The line being written, kept here (not on the writer's stack) for a write that outlives the
// wait for it. All zero at start: it takes no room in the program file (see src/CMakeLists.txt).
struct PendingLine {
  HANDLE output;
  char bytes[800 + 3 * kMaxUnits + 2]; // the prefix, three bytes for each unit of the text, CR LF
  DWORD size;
  volatile LONG writing; // set while a write runs
};
PendingLine pending;

DWORD WINAPI WritePendingLine(void*) {
  DWORD written = 0;
  WriteFile(pending.output, pending.bytes, pending.size, &written, /*overlapped=*/nullptr);
  InterlockedExchange(&pending.writing, 0);
  return 0;
}

} // namespace

bool StationVisible(const StationSystem& system) noexcept {
  DWORD session = 0;
  if (system.sessionOf != nullptr && system.sessionOf(GetCurrentProcessId(), &session) &&
      session == 0)
    return false;
  if (system.processStation == nullptr || system.objectInformation == nullptr)
    return true;
  HWINSTA station = system.processStation();
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (station == nullptr ||
      !system.objectInformation(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool WindowStationVisible() noexcept {
  static const bool visible = [] {
    try {
      return StationVisible(TheStationSystem());
    } catch (...) {
      return true; // no memory to name USER32's path with, on a system without search flags
    }
  }();
  return visible;
}

void MakeEventStrings(std::string_view program, const char* text, const char* caption,
                      EventStrings& out) noexcept {
  static_assert(EventStrings::kUnits == kMaxUnits);
  out.count = 0;
  if (!program.empty()) {
    ToWide(CP_UTF8, program, out.program);
    out.strings[out.count++] = out.program;
  }
  if (caption != nullptr) {
    ToWide(CP_ACP, caption, out.caption);
    out.strings[out.count++] = out.caption;
  }
  ToWide(CP_ACP, text, out.text);
  out.strings[out.count++] = out.text;
}

void ReportToEventLog(FailureId id, std::string_view program, const char* text,
                      const char* caption) noexcept {
  HANDLE source = RegisterEventSourceW(/*server=*/nullptr, L"" SETUP_EVENT_SOURCE);
  if (source == nullptr)
    return;
  EventStrings event;
  MakeEventStrings(program, text, caption, event);
  ReportEventW(source, EVENTLOG_ERROR_TYPE, /*category=*/0, id, /*user=*/nullptr, event.count,
               /*dataSize=*/0, event.strings, /*data=*/nullptr);
  DeregisterEventSource(source);
}

void WriteToStandardError(std::string_view prefix, std::string_view line) noexcept {
  HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (output == nullptr || output == INVALID_HANDLE_VALUE || GetConsoleMode(output, &mode))
    return;
  // A write given up on may still take the buffer; then this line is lost, not that one.
  if (InterlockedCompareExchange(&pending.writing, 1, 0) != 0)
    return;
  pending.output = output;
  std::size_t size = std::min(prefix.size(), sizeof pending.bytes - 3 * kMaxUnits - 2);
  std::memcpy(pending.bytes, prefix.data(), size);
  wchar_t wide[kMaxUnits];
  std::size_t units = ToWide(CP_ACP, line, wide);
  if (units > 0)
    size += static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, /*flags=*/0, wide, static_cast<int>(units),
                            pending.bytes + size, 3 * kMaxUnits, nullptr, nullptr));
  pending.bytes[size++] = '\r';
  pending.bytes[size++] = '\n';
  pending.size = static_cast<DWORD>(size);

  // The handle may be a pipe that nobody reads, and a pipe's write waits until it is read. A
  // handle opened for synchronous writes cannot be made to time out, so the write gets a thread
  // of its own, and is cancelled when it takes too long.
  HANDLE writer = CreateThread(/*security=*/nullptr, /*stack=*/64 * 1024, WritePendingLine,
                               /*parameter=*/nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                               /*id=*/nullptr);
  if (writer == nullptr) {
    // No thread to wait for: only a file on disk is written without one, as it cannot block.
    if (GetFileType(output) == FILE_TYPE_DISK)
      WritePendingLine(nullptr);
    else
      InterlockedExchange(&pending.writing, 0);
    return;
  }
  if (WaitForSingleObject(writer, kErrorLineWaitMs) != WAIT_OBJECT_0)
    CancelSynchronousIo(writer); // where the system cannot cancel it, the exit ends it
  CloseHandle(writer);
}

} // namespace setup::win32
