// Waiting while the loader's message queue stays served. USER32 is loaded on first need rather
// than imported: a run that shows no box never pays for USER32's start-up (under Wine it costs
// more than all of the loader's own work), and a thread that never touched USER32 has no message
// queue to serve.
#pragma once

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

#include <cstdint>

namespace setup::win32 {

// USER32's MessageBoxA, loading USER32 first; null when it cannot be had.
decltype(&MessageBoxA) MessageBoxFunction();

// The clock that measures how long the waits have failed: GetTickCount64 unless a test puts its
// own in.
using WaitClock = std::uint64_t (*)();

// Waits until `process` has ended, as WaitForProgram (platform/program_wait.h) does: every
// message translated and dispatched, none (a quit message included) ends the wait, a failed
// wait is never taken for the end. Returns its exit code, EndedCodeUnknown, or WaitFailed when
// the waits went on failing (as they do on a handle without the right to wait).
ProgramRun WaitServingQueue(HANDLE process, WaitClock clock = nullptr);

// Lets `milliseconds` pass, serving the queue meanwhile.
void PauseServingQueue(DWORD milliseconds);

} // namespace setup::win32
