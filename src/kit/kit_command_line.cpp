/*
 * Splits the command line the loader gives an engine into the package's name, three offsets and
 * the loader's own tail. One cursor moves through the text from parameter to parameter, so the
 * reads must keep the order in which the loader writes them, and the first check that fails ends
 * the reading with a KitError.
 */
#include "kit_command_line.h"

#include "kit_error.h"
#include "platform/command_tail.h"
#include "process/command_line.h"

#include <charconv>

namespace setup::kit {

namespace {

// Takes the whole field or nothing: "12a" stops before the end and "2147483648" does not fit, so
// both are refused. The test for '-' is there for "-0", which parses as 0.
std::int32_t Offset(const std::string& field, const char* name) {
  std::int32_t value = 0;
  const char* end = field.data() + field.size();
  auto [at, problem] = std::from_chars(field.data(), end, value);
  if (field.empty() || problem != std::errc() || at != end || value < 0 || field[0] == '-')
    throw KitError(SE_E_COMMAND_LINE, std::string("the command line's ") + name +
                                          " offset is not a decimal number: \"" + field + "\"");
  return value;
}

} // namespace

EngineCommandLine ReadEngineCommandLine(std::string_view line) {
  std::string tail = CommandTailFromCommandLine(line);
  std::size_t position = 0;
  if (NextParameter(tail, position) != "/ZK2")
    throw KitError(SE_E_NOT_FROM_LOADER,
                   "the command line has no /ZK2: this engine was not started by the setup loader "
                   "(pkgtool engine-line prints the line the loader would give it)");
  EngineCommandLine result;
  result.package = NextParameter(tail, position);
  if (result.package.empty())
    throw KitError(SE_E_COMMAND_LINE, "the command line names no package after /ZK2");
  // A missing offset arrives here as an empty field, which Offset refuses.
  result.messagesOffset = Offset(NextParameter(tail, position), "messages");
  result.setupDataOffset = Offset(NextParameter(tail, position), "setup data");
  result.payloadOffset = Offset(NextParameter(tail, position), "payload");
  // One blank separates the payload offset from the loader's own tail, which follows unchanged.
  if (position < tail.size())
    result.tail = tail.substr(position + 1);
  // The parameters as the loader itself counts them (ParameterCount): up to the first empty one.
  std::size_t at = 0;
  for (std::string argument = NextParameter(result.tail, at); !argument.empty();
       argument = NextParameter(result.tail, at))
    result.arguments.push_back(std::move(argument));
  return result;
}

} // namespace setup::kit
