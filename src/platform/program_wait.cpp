#include "platform/program_wait.h"

namespace setup {

ProgramRun WaitForProgram(ProgramWaitSystem& system) {
  bool messageWaitWorks = true;
  for (;;) {
    if (system.WaitForEnd(0) == WaitSeen::Ended)
      break;
    system.ServeQueue();
    if (messageWaitWorks) {
      WaitSeen seen = system.WaitForEndOrMessage();
      if (seen == WaitSeen::Ended)
        break;
      messageWaitWorks = seen != WaitSeen::Failed;
    } else if (system.WaitForEnd(kWaitPollPauseMs) == WaitSeen::Ended) {
      break;
    }
  }
  std::optional<std::uint32_t> code = system.ExitCode();
  if (!code)
    return {StartOutcome::EndedCodeUnknown};
  return {StartOutcome::Ended, *code};
}

} // namespace setup
