// The wait for a started program, over a scripted system: Wine never fails a wait, so the rules
// for a failed one are shown here. Only the process's own signal ends the wait, and the exit
// code is read only then.
#include "platform/program_wait.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace setup {
namespace {

// Each wait answers from its script; when a script runs out the program still runs. Everything
// asked is written down in order.
class ScriptedWait final : public ProgramWaitSystem {
public:
  std::deque<WaitSeen> messageWaits, endWaits;
  std::optional<std::uint32_t> exitCode = 0;
  std::vector<std::string> calls;

  WaitSeen WaitForEndOrMessage() override { return Next(messageWaits, "message-wait"); }
  WaitSeen WaitForEnd(unsigned milliseconds) override {
    return Next(endWaits, "wait " + std::to_string(milliseconds));
  }
  void ServeQueue() override { calls.push_back("serve"); }
  std::optional<std::uint32_t> ExitCode() override {
    calls.push_back("exit-code");
    return exitCode;
  }

private:
  WaitSeen Next(std::deque<WaitSeen>& script, std::string call) {
    WaitSeen seen = script.empty() ? WaitSeen::Running : script.front();
    if (!script.empty())
      script.pop_front();
    calls.push_back(call + (seen == WaitSeen::Ended ? " ended" : ""));
    return seen;
  }
};

TEST(ProgramWaitTest, EndedBeforeTheFirstLookServesNothing) {
  ScriptedWait wait;
  wait.endWaits = {WaitSeen::Ended};
  wait.exitCode = 3;
  ProgramRun run = WaitForProgram(wait);
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_EQ(wait.calls, (std::vector<std::string>{"wait 0 ended", "exit-code"}));
}

// Messages wake the wait and are served; none of them ends it.
TEST(ProgramWaitTest, MessagesAreServedUntilTheProcessEnds) {
  ScriptedWait wait;
  wait.messageWaits = {WaitSeen::Running, WaitSeen::Running, WaitSeen::Ended};
  ProgramRun run = WaitForProgram(wait);
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(wait.calls, (std::vector<std::string>{"wait 0", "serve", "message-wait", "wait 0",
                                                  "serve", "message-wait", "wait 0", "serve",
                                                  "message-wait ended", "exit-code"}));
}

// A failed wait is not the end: the loader keeps serving its queue and looks at the process
// after short pauses until it has really ended; failed looks change nothing.
TEST(ProgramWaitTest, FailedWaitsFallBackToLookingAfterPauses) {
  ScriptedWait wait;
  wait.messageWaits = {WaitSeen::Failed};
  // The looks alternate: at once, then after a pause.
  wait.endWaits = {WaitSeen::Running, WaitSeen::Running, WaitSeen::Failed, WaitSeen::Failed,
                   WaitSeen::Running, WaitSeen::Running, WaitSeen::Ended};
  wait.exitCode = 259; // read after the real end: the program's own code
  ProgramRun run = WaitForProgram(wait);
  EXPECT_EQ(run.outcome, StartOutcome::Ended);
  EXPECT_EQ(run.exitCode, 259u);
  const std::string pause = "wait " + std::to_string(kWaitPollPauseMs);
  EXPECT_EQ(wait.calls, (std::vector<std::string>{
                            "wait 0", "serve", "message-wait", "wait 0", "serve", pause, "wait 0",
                            "serve", pause, "wait 0", "serve", pause + " ended", "exit-code"}));
}

TEST(ProgramWaitTest, UnreadableExitCodeIsNoEngineCode) {
  ScriptedWait wait;
  wait.endWaits = {WaitSeen::Ended};
  wait.exitCode = std::nullopt;
  EXPECT_EQ(WaitForProgram(wait).outcome, StartOutcome::EndedCodeUnknown);
}

} // namespace
} // namespace setup
