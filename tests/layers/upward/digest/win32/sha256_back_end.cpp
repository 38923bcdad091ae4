// The digest's Windows back end may see the system's headers, and nothing above text.
#include "digest/sha256.h"
#include "text/hex.h"

#include <bcrypt.h>
#include <windows.h>
