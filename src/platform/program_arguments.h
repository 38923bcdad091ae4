// The program's command-line arguments as UTF-8, the form the tools take every text and path in.
// On Windows they come from the wide command line, since main's arguments are in the ANSI code
// page, which cannot hold every name; elsewhere they are main's own.
#pragma once

#include <string>
#include <vector>

namespace setup {

// The arguments, the program's name first; `argc` and `argv` are main's.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

} // namespace setup
