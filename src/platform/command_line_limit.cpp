/*
 * Measures a command line in UTF-16 units: 32766 fit, 32767 do not.
 */
#include "platform/command_line_limit.h"

#include "text/unicode.h"

namespace setup {

bool FitsCommandLineLimit(std::string_view commandLine) {
  return Utf16Length(commandLine) < kMaxCommandLineUnits;
}

} // namespace setup
