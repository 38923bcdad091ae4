// The Windows platform reaching into the command line: refused.
#include "platform/platform.h"
#include "process/command_line.h"
