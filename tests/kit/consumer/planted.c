/* A DLL planted in the engine's current folder under a name the engine loads: the engine must
 * not load it once the kit has hardened its DLL search. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance, (void)reason, (void)reserved;
  return TRUE;
}
