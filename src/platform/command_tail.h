// The command tail inside a whole command line, as Windows hands a program its command line:
// the program's name first, then whatever was typed after it.
#pragma once

#include <string>
#include <string_view>

namespace setup {

// The text that follows the program's name in `commandLine`, exactly as typed (the separating
// blanks included). The name ends at the first blank or tab, or, when it starts with a double
// quote, at the next double quote. Works on WTF-8 as on any text whose quote, blank and tab are
// single bytes.
std::string CommandTailFromCommandLine(std::string_view commandLine);

} // namespace setup
