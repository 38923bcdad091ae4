// Waiting while the loader's message queue stays served. USER32 is loaded on first need rather
// than imported: a run that shows no box never pays for USER32's start-up (under Wine it costs
// more than all of the loader's own work), and a thread that never touched USER32 has no message
// queue to serve.
#pragma once

#include "platform/win32/windows_api.h"

namespace setup::win32 {

// Loads a DLL from the system folder only, whatever the DLL search order is.
HMODULE LoadSystemLibrary(const wchar_t* name);

// USER32's MessageBoxA, loading USER32 first; null when it cannot be had.
decltype(&MessageBoxA) MessageBoxFunction();

// Waits until `process` has ended. First asks whether it still runs, then serves the queue
// (every message translated and dispatched; none, a quit message included, ends the wait), then
// sleeps until the process ends or a message arrives, one already waiting included. When the
// wait itself fails it falls back to polling the process with short pauses, still serving the
// queue. There is no time limit.
void WaitServingQueue(HANDLE process);

// Lets `milliseconds` pass, serving the queue meanwhile.
void PauseServingQueue(DWORD milliseconds);

} // namespace setup::win32
