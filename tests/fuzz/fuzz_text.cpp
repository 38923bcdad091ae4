// The command-line splitter and the placeholder formatter on arbitrary text.
#include "messages/message_format.h"
#include "platform/command_tail.h"
#include "process/command_line.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::string tail = GetCommandTail(text);
  std::int16_t count = ParameterCount(tail);
  for (std::int16_t i = -1; i <= count + 1; ++i)
    if (Parameter("exe", tail, i).find('"') != std::string::npos)
      std::abort(); // a quote is never part of a parameter
  (void)SwitchGiven(tail, "SP-");
  if (!text.ends_with(CommandTailFromCommandLine(text)))
    std::abort(); // the tail is what follows the name, unchanged

  // The formatter: the text up to its first zero, arguments from the pieces behind it.
  std::string format = text.substr(0, text.find('\0'));
  std::vector<std::string> pieces;
  for (std::size_t at = format.size() + 1; at < text.size();) {
    std::size_t end = text.find('\0', at);
    pieces.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  std::vector<std::string_view> arguments(pieces.begin(), pieces.end());
  std::uint16_t limit = size > 0 ? data[0] : 0;
  std::vector<char> output(limit + 1u + 16, '#');
  ExpandArgs(output.data(), limit, format.c_str(), arguments);
  if (std::strlen(output.data()) > limit || output[limit + 1] != '#')
    std::abort(); // wrote past its limit
  if (ExpandText(format.c_str(), arguments).size() > 255)
    std::abort();
  return 0;
}
