// Portable text code reaching up into the platform and into the system's headers: refused.
#include "platform/platform.h"
#include "text/unicode.h"

#include <windows.h>
