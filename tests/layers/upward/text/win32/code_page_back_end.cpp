// The code pages' Windows back end may see the system's headers, and nothing above text.
#include "errors/exception.h"
#include "text/code_page.h"

#include <windows.h>
