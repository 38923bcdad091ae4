// A loader layer reaching into the payload record, which the stubs must never link: refused.
#include "payload/payload_record.h"
#include "process/command_line.h"
