/*
 * Finds where the program's name ends and copies everything from there.
 */
#include "platform/command_tail.h"

namespace setup {

std::string CommandTailFromCommandLine(std::string_view commandLine) {
  std::size_t position = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    std::size_t close = commandLine.find('"', 1);
    // With no closing quote the name takes the whole line, leaving an empty tail.
    position = close == std::string_view::npos ? commandLine.size() : close + 1;
  } else {
    while (position < commandLine.size() && commandLine[position] != ' ' &&
           commandLine[position] != '\t')
      ++position;
  }
  return std::string(commandLine.substr(position));
}

} // namespace setup
