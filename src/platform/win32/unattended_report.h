// Where an error goes when no one may be watching: whether boxes can be seen on the loader's
// window station, the application event log, and a standard error that a script redirected.
// USER32 is loaded, from the system folder, only when the window station is asked about; the
// event log's functions are ADVAPI32's. Nothing here throws, and the event log and standard
// error take no memory from the heap, so that they can report that there is none left.
#pragma once

#include <string_view>

namespace setup::win32 {

// Whether the process's window station is visible (WSF_VISIBLE): a service's, and any that a
// deployment tool made for its own, is not, and a box there waits for ever. True when it cannot
// be told. Asked once; the answer is kept.
bool WindowStationVisible() noexcept;

// Writes one error event to the application event log under the program's own source name:
// the caption (when not null) and the text, both box text, as its strings. A source need not be
// registered to write. Failures are not reported.
void ReportToEventLog(const char* text, const char* caption) noexcept;

// Writes the box text `line` and CR LF in UTF-8 to the standard error handle, when there is one
// and it is not a console (which a GUI program never owns: a script redirected it to a file or
// a pipe). Failures are not reported.
void WriteToStandardError(std::string_view line) noexcept;

} // namespace setup::win32
