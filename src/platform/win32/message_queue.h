// Waiting while the loader's message queue stays served. USER32 is loaded on first need rather
// than imported: a run that shows no box never pays for USER32's start-up (under Wine it costs
// more than all of the loader's own work), and a thread that never touched USER32 has no message
// queue to serve.
#pragma once

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace setup::win32 {

// USER32's MessageBoxA, loading USER32 first; null when it cannot be had.
decltype(&MessageBoxA) MessageBoxFunction();

// Waits until `process` has ended, as WaitForProgram (platform/program_wait.h) does: every
// message translated and dispatched, none (a quit message included) ends the wait, a failed
// wait is never taken for the end. Returns its exit code, or EndedCodeUnknown.
ProgramRun WaitServingQueue(HANDLE process);

// Lets `milliseconds` pass, serving the queue meanwhile.
void PauseServingQueue(DWORD milliseconds);

} // namespace setup::win32
