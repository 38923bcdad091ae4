#include "process/engine_launch.h"

#include "errors/exception.h"
#include "messages/message_errors.h"
#include "messages/setup_messages.h"

#include <algorithm>

namespace setup {

unsigned MakeTempFileName(Platform& platform, const std::string& prefix, std::string& path) {
  std::string made;
  unsigned number = platform.MakeTempFile(prefix, made);
  path = number != 0 ? CutText(made) : std::string();
  return number;
}

std::string EngineCommandLinePath(std::string_view path) {
  bool hasSeparator = std::any_of(path.begin(), path.end(), [](char c) {
    auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
  });
  if (!hasSeparator)
    return std::string(path);
  return "\"" + std::string(path) + "\"";
}

std::string BuildEngineParameters(std::string_view exePath, std::int32_t offsetMessages,
                                  std::int32_t offsetSetupData, std::int32_t offsetPayload,
                                  std::string_view commandTail) {
  std::string parameters = "/ZK2 " + EngineCommandLinePath(exePath) + " " +
                           std::to_string(offsetMessages) + " " + std::to_string(offsetSetupData) +
                           " " + std::to_string(offsetPayload) + " " + std::string(commandTail);
  return CutText(parameters);
}

std::string BuildEngineCommandLine(std::string_view engineFile, std::string_view parameters) {
  return CutText(EngineCommandLinePath(engineFile) + " " + std::string(parameters));
}

void RunEngine(Platform& platform, const std::string& engineFile, const std::string& parameters) {
  if (!platform.RunAndWait(engineFile, BuildEngineCommandLine(engineFile, parameters)))
    MessageError(kMsgEngineStartFailed);
}

} // namespace setup
