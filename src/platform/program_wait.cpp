#include "platform/program_wait.h"

namespace setup {

namespace {

// Counts the time through which every wait has failed.
class FailureRun {
public:
  explicit FailureRun(ProgramWaitSystem& system) : system_(system) {}

  // Takes the answer of one wait; true when the waits have failed for too long now.
  bool TooLong(WaitSeen seen) {
    if (seen != WaitSeen::Failed) {
      failing_ = false;
      return false;
    }
    std::uint64_t now = system_.Milliseconds();
    if (!failing_) {
      failing_ = true;
      since_ = now;
    }
    return now - since_ >= kWaitFailureLimitMs;
  }

private:
  ProgramWaitSystem& system_;
  bool failing_ = false;
  std::uint64_t since_ = 0;
};

} // namespace

ProgramRun WaitForProgram(ProgramWaitSystem& system) {
  FailureRun failures(system);
  bool messageWaitWorks = true;
  for (;;) {
    WaitSeen seen = system.WaitForEnd(0);
    if (seen == WaitSeen::Ended)
      break;
    if (failures.TooLong(seen))
      return {StartOutcome::WaitFailed};
    system.ServeQueue();
    if (messageWaitWorks) {
      seen = system.WaitForEndOrMessage();
      messageWaitWorks = seen != WaitSeen::Failed;
    } else {
      seen = system.WaitForEnd(kWaitPollPauseMs);
      if (seen == WaitSeen::Failed)
        system.PauseUnwatched(kWaitPollPauseMs); // it returned at once, most likely
    }
    if (seen == WaitSeen::Ended)
      break;
    if (failures.TooLong(seen))
      return {StartOutcome::WaitFailed};
  }
  std::optional<std::uint32_t> code = system.ExitCode();
  if (!code)
    return {StartOutcome::EndedCodeUnknown};
  return {StartOutcome::Ended, *code};
}

} // namespace setup
