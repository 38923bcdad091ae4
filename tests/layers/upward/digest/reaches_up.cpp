// The digest reaching into the payload record above it and into the system's headers: refused.
#include "digest/sha256.h"
#include "payload/payload_record.h"

#include <bcrypt.h>
