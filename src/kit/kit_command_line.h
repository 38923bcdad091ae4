// The engine's command line as the loader writes it (process/engine_launch.h):
//   ENGINE /ZK2 LOADER MESSAGES SETUPDATA PAYLOAD TAIL
// split by the loader's own rule (process/command_line.h). Texts are WTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace setup::kit {

struct EngineCommandLine {
  std::string package;
  std::int32_t messagesOffset = 0;
  std::int32_t setupDataOffset = 0;
  std::int32_t payloadOffset = 0;
  std::string tail;                   // exactly as passed; empty when the loader had none
  std::vector<std::string> arguments; // the tail's parameters
};

// Reads a whole command line (the engine's own name first). Throws KitError: NotFromLoader when
// the first parameter is not /ZK2, CommandLine when the package or an offset is missing or an
// offset is not a decimal number of 0 to 2147483647.
EngineCommandLine ReadEngineCommandLine(std::string_view line);

} // namespace setup::kit
