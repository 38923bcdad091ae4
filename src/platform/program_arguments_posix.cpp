// Elsewhere than on Windows, main's arguments are already the bytes the user typed.
#include "platform/program_arguments.h"

namespace setup {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

} // namespace setup
