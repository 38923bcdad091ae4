#include "platform/command_tail.h"

#include "errors/exception.h"

namespace setup {

std::string CommandTailFromCommandLine(std::string_view commandLine) {
  constexpr char kQuote = '"';
  std::size_t position = 0;
  if (!commandLine.empty() && commandLine[0] == kQuote) {
    std::size_t close = commandLine.find(kQuote, 1);
    position = close == std::string_view::npos ? commandLine.size() : close + 1;
  } else {
    while (position < commandLine.size() && commandLine[position] != ' ' &&
           commandLine[position] != '\t')
      ++position;
  }
  return CutText(commandLine.substr(position));
}

} // namespace setup
