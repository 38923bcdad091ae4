#include "process/engine_launch.h"

#include "messages/message_errors.h"
#include "messages/setup_messages.h"
#include "process/command_line.h"
#include "text/unicode.h"

#include <algorithm>

namespace setup {

std::string EngineCommandLinePath(std::string_view path) {
  bool hasSeparator = std::any_of(path.begin(), path.end(), [](char c) {
    return IsParameterSeparator(static_cast<unsigned char>(c));
  });
  if (!hasSeparator)
    return std::string(path);
  return "\"" + std::string(path) + "\"";
}

std::string PathForEngine(Platform& platform, const std::string& path) {
  if (platform.AnsiRepresentable(path))
    return path;
  std::string shortForm = platform.ShortPath(path);
  // The short form has to pass the same test, as it can be missing or still hold characters
  // outside the code page.
  if (!shortForm.empty() && platform.AnsiRepresentable(shortForm))
    return shortForm;
  return path;
}

std::string BuildEngineParameters(std::string_view exePath, std::int32_t offsetMessages,
                                  std::int32_t offsetSetupData, std::int32_t offsetPayload,
                                  std::string_view commandTail) {
  // The blank before the tail stays even when the tail is empty.
  return "/ZK2 " + EngineCommandLinePath(exePath) + " " + std::to_string(offsetMessages) + " " +
         std::to_string(offsetSetupData) + " " + std::to_string(offsetPayload) + " " +
         std::string(commandTail);
}

std::string BuildEngineCommandLine(std::string_view engineFile, std::string_view parameters) {
  return EngineCommandLinePath(engineFile) + " " + std::string(parameters);
}

ProgramRun RunEngine(Platform& platform, const std::string& engineFile,
                     const std::string& parameters, std::unique_ptr<FileHold> hold) {
  std::string startPath = engineFile;
  if (Utf16Length(engineFile) >= kMaxStartPathUnits) {
    // The system starts no program by a path this long; its short form names the same file.
    startPath = platform.ShortPath(engineFile);
    if (startPath.empty() || Utf16Length(startPath) >= kMaxStartPathUnits)
      MessageError(kMsgEngineStartFailed);
  }
  std::string commandLine = BuildEngineCommandLine(PathForEngine(platform, startPath), parameters);
  ProgramRun run = platform.RunAndWait(startPath, commandLine, std::move(hold));
  switch (run.outcome) {
  case StartOutcome::Ended:
  case StartOutcome::EndedCodeUnknown: // it did start: not message 86, but no exit code either
  case StartOutcome::WaitFailed:
  case StartOutcome::ElevationRequired:
  case StartOutcome::RefusedByPolicy:
    return run;
  default:
    MessageError(kMsgEngineStartFailed);
  }
}

} // namespace setup
