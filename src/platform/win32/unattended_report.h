// Where an error goes when no one may be watching: whether boxes can be seen on the loader's
// window station, the application event log, and a standard error that a script redirected.
// USER32 is loaded, from the system folder, only when the window station is asked about; the
// event log's functions are ADVAPI32's. Nothing here throws, and the event log and standard
// error take no memory from the heap, so that they can report that there is none left.
#pragma once

#include "errors/failure_ids.h"
#include "platform/win32/windows_api.h"

#include <cstddef>
#include <string_view>

namespace setup::win32 {

// The system's answers that decide whether boxes are seen, as plain functions; a null function
// is one the system does not have. Tests put failing ones in.
struct StationSystem {
  // ProcessIdToSessionId: the session of a process.
  BOOL(WINAPI* sessionOf)(DWORD process, DWORD* session) = nullptr;
  // USER32's GetProcessWindowStation and GetUserObjectInformationW: the process's window station
  // and what it is.
  HWINSTA(WINAPI* processStation)() = nullptr;
  BOOL(WINAPI* objectInformation)
  (HANDLE object, int index, void* information, DWORD size, DWORD* needed) = nullptr;
};

// Whether boxes on the process's window station are seen: never in session 0 (services and
// whatever runs beside them: nobody sees that session), and not on a station that is not
// visible (WSF_VISIBLE clear: a service's, and any that a deployment tool made for its own).
// Whatever cannot be told (a query that fails or is missing) counts as visible, since a box
// that is not seen is no worse than a box not shown where someone waits for it.
bool StationVisible(const StationSystem& system) noexcept;

// StationVisible with the system's own functions (USER32's loaded for it). Asked once; the
// answer is kept.
bool WindowStationVisible() noexcept;

// The strings of one error event in UTF-16, each cut at kUnits - 1 units and ending with a zero;
// `strings` points at the first `count` of them, in order. Kept where it is made, not on the heap.
struct EventStrings {
  static constexpr std::size_t kUnits = 512; // a box text of 255 characters, a file name of 255
  wchar_t program[kUnits], caption[kUnits], text[kUnits];
  const wchar_t* strings[3];
  WORD count;
};

// The strings ReportToEventLog writes: `program` (the package's file name, WTF-8 as every path of
// the loader's), when not empty; the caption, when not null; and the text. The caption and the
// text are box text, in the ANSI code page.
void MakeEventStrings(std::string_view program, const char* text, const char* caption,
                      EventStrings& out) noexcept;

// Writes one error event with event ID `id` to the application event log under the program's
// own source name, with the strings of MakeEventStrings. A source need not be registered to
// write. Failures are not reported.
void ReportToEventLog(FailureId id, std::string_view program, const char* text,
                      const char* caption) noexcept;

// How long a line on standard error may take before it is given up.
inline constexpr DWORD kErrorLineWaitMs = 1000;

// Writes `prefix` (UTF-8), the box text `line` and CR LF in UTF-8 to the standard error handle,
// when there is one and it is not a console (which a GUI program never owns: a script
// redirected it to a file or a pipe). The write runs on a thread of its own and is waited for
// kErrorLineWaitMs at most, then cancelled: a full pipe that nobody reads costs no more than
// that. While a line given up on is still pending, no other is written. Failures are not
// reported.
void WriteToStandardError(std::string_view prefix, std::string_view line) noexcept;

} // namespace setup::win32
