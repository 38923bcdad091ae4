// The Windows platform's one place that includes <windows.h>, with the settings the loader is
// built with.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0602 // SetDefaultDllDirectories
#endif

#include <windows.h>

// <windows.h> maps MessageBox to MessageBoxA; the loader's own interface has a member of that name.
#undef MessageBox
