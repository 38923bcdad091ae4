/* The smallest engine, the yardstick of what the kit adds to one (benchmarks/kit.sh). */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR line, int show) {
  (void)instance, (void)previous, (void)line, (void)show;
  return 0;
}
