// The wait for a started program, over a scripted system with a clock of the test's own: the
// order of the looks, the fallback after a failed wait and the limit on failing waits are shown
// here (the Windows platform's tests show a failing wait and an unreadable exit code on real
// handles). Only the process's own signal ends the wait, and the exit code is read only then.
#include "platform/program_wait.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace setup {
namespace {

// Each wait answers from its script; when a script runs out, `afterScript` answers for the time
// the wait ends at (without one the program still runs). The clock is the test's: a timed wait
// that works moves it by its time, a failed one returns at once, as the system's may, and a
// pause moves it by its own. Everything asked is written down in order. A loop that keeps
// looking while no time passes spins: that is written down, and the program is let end so that
// the test ends.
class ScriptedWait final : public ProgramWaitSystem {
public:
  std::deque<WaitSeen> messageWaits, endWaits;
  std::function<WaitSeen(std::uint64_t now)> afterScript;
  std::optional<std::uint32_t> exitCode = 0;
  std::vector<std::string> calls;
  std::uint64_t now = 0;
  bool spun = false;

  WaitSeen WaitForEndOrMessage() override { return Next(messageWaits, "message-wait"); }
  WaitSeen WaitForEnd(unsigned milliseconds) override {
    WaitSeen seen = Next(endWaits, "wait " + std::to_string(milliseconds));
    if (seen != WaitSeen::Failed) {
      now += milliseconds;
    } else if (now == lastFailureAt_ && ++failuresAtOneTime_ > kMostFailuresAtOneTime) {
      spun = true;
      return WaitSeen::Ended;
    }
    if (seen == WaitSeen::Failed && now != lastFailureAt_) {
      lastFailureAt_ = now;
      failuresAtOneTime_ = 1;
    }
    return seen;
  }
  void PauseUnwatched(unsigned milliseconds) override {
    now += milliseconds;
    calls.push_back("pause " + std::to_string(milliseconds));
  }
  void ServeQueue() override { calls.push_back("serve"); }
  std::optional<std::uint32_t> ExitCode() override {
    calls.push_back("exit-code");
    return exitCode;
  }
  std::uint64_t Milliseconds() override { return now; }

private:
  // Failed looks with no time between them: the first look at once, then, the message wait
  // having failed too, the next look at once and the first timed one.
  static constexpr int kMostFailuresAtOneTime = 3;
  std::uint64_t lastFailureAt_ = ~std::uint64_t{0};
  int failuresAtOneTime_ = 0;

  WaitSeen Next(std::deque<WaitSeen>& script, std::string call) {
    WaitSeen seen = !script.empty() ? script.front()
                    : afterScript   ? afterScript(now)
                                    : WaitSeen::Running;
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
// after short pauses until it has really ended; failed looks change nothing, and a timed look
// that failed (returning at once) is followed by a pause of its time.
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
  const std::string look = "wait " + std::to_string(kWaitPollPauseMs);
  const std::string pause = "pause " + std::to_string(kWaitPollPauseMs);
  EXPECT_EQ(wait.calls,
            (std::vector<std::string>{"wait 0", "serve", "message-wait", "wait 0", "serve", look,
                                      pause, "wait 0", "serve", look, "wait 0", "serve",
                                      look + " ended", "exit-code"}));
  EXPECT_FALSE(wait.spun);
}

// Waits that go on failing end the wait after the limit, all of them failing for that long: the
// result is a failure, never the program's end, and no exit code is asked for (it would be 259,
// STILL_ACTIVE, for a program that still runs). A wait that works starts the count again.
TEST(ProgramWaitTest, WaitsThatKeepFailingAreGivenUpAfterTheLimit) {
  const std::uint64_t limit = kWaitFailureLimitMs;
  struct Row {
    const char* name;
    std::function<WaitSeen(std::uint64_t)> answer;
    StartOutcome outcome;
    std::uint64_t earliest, latest; // when the wait may end, by the test's clock
  } rows[] = {
      {"every wait fails", [](std::uint64_t) { return WaitSeen::Failed; }, StartOutcome::WaitFailed,
       limit, limit + kWaitPollPauseMs},
      {"a wait that works at 20 s restarts the count",
       [](std::uint64_t now) { return now == 20000 ? WaitSeen::Running : WaitSeen::Failed; },
       StartOutcome::WaitFailed, 20000 + limit, 20000 + limit + 2 * kWaitPollPauseMs},
      // Failing for a moment less than the limit: the program's real end still counts.
      {"ended just before the limit",
       [limit](std::uint64_t now) {
         return now >= limit - kWaitPollPauseMs ? WaitSeen::Ended : WaitSeen::Failed;
       },
       StartOutcome::Ended, limit - kWaitPollPauseMs, limit - kWaitPollPauseMs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedWait wait;
    wait.afterScript = row.answer;
    wait.exitCode = 4;
    ProgramRun run = WaitForProgram(wait);
    EXPECT_FALSE(wait.spun) << "failed waits were looked at again with no pause between them";
    EXPECT_EQ(run.outcome, row.outcome);
    EXPECT_GE(wait.now, row.earliest);
    EXPECT_LE(wait.now, row.latest);
    bool askedForTheCode =
        std::find(wait.calls.begin(), wait.calls.end(), "exit-code") != wait.calls.end();
    EXPECT_EQ(askedForTheCode, row.outcome == StartOutcome::Ended);
    if (row.outcome == StartOutcome::Ended) {
      EXPECT_EQ(run.exitCode, 4u);
    }
  }
}

TEST(ProgramWaitTest, UnreadableExitCodeIsNoEngineCode) {
  ScriptedWait wait;
  wait.endWaits = {WaitSeen::Ended};
  wait.exitCode = std::nullopt;
  EXPECT_EQ(WaitForProgram(wait).outcome, StartOutcome::EndedCodeUnknown);
}

} // namespace
} // namespace setup
