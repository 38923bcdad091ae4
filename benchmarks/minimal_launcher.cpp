// The least a launcher can do: start a program and wait until it has ended. The start-up
// benchmark compares the loader with this. Built twice: plainly, and with SERVE_QUEUE, waiting as
// the loader must, with its message queue served (which brings in USER32 and its start-up).
#include "platform/win32/windows_api.h"

#include <string>

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  std::string commandLine = std::string("\"") + argv[1] + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return 1;
#ifdef SERVE_QUEUE
  while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) !=
         WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
#else
  WaitForSingleObject(process.hProcess, INFINITE);
#endif
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
