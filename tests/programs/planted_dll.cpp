// A DLL the end-to-end tests plant where a program must not look for DLLs, under the name of a
// system DLL: beside the loader (as uxtheme.dll, which the loader loads at run time) and in the
// temporary folder (as version.dll, which the test engine imports). If it is ever loaded, it
// leaves a file named by SETUP_TEST_PLANTED_MARKER and refuses to load.
#include "platform/win32/windows_api.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH)
    return TRUE;
  char marker[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("SETUP_TEST_PLANTED_MARKER", marker, sizeof marker);
  if (length > 0 && length < sizeof marker) {
    HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      CloseHandle(file);
  }
  return FALSE;
}
