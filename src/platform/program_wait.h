// Waiting for a started program to end, over the few waits the system offers. Only a wait that
// saw the process end counts as its end: a wait that failed says nothing about the program,
// which may still run and still use its files. Reading the exit code is tried only after that
// end, so a code of 259 (STILL_ACTIVE) is then the program's own. Waits that go on failing are
// given up after a while, so that a loader whose handle no longer answers still ends.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <optional>

namespace setup {

// What a wait on the process saw.
enum class WaitSeen {
  Ended,   // the process handle was signalled: the program has ended
  Running, // the time ran out or a message arrived: it may still run
  Failed,  // the wait itself failed: nothing is known
};

// The system's side of one wait: one started process and the loader's message queue.
class ProgramWaitSystem {
public:
  virtual ~ProgramWaitSystem() = default;
  // Waits until the process ends or a message arrives for the loader (one already waiting
  // included), without a time limit.
  virtual WaitSeen WaitForEndOrMessage() = 0;
  // Waits at most `milliseconds` for the process to end. A wait that fails may return at once.
  virtual WaitSeen WaitForEnd(unsigned milliseconds) = 0;
  // Lets `milliseconds` pass without looking at the process or the queue.
  virtual void PauseUnwatched(unsigned milliseconds) = 0;
  // Translates and dispatches every message waiting in the loader's queue.
  virtual void ServeQueue() = 0;
  // The process's exit code; nullopt when the system does not give it.
  virtual std::optional<std::uint32_t> ExitCode() = 0;
  // A clock in milliseconds that never goes back (its start is of no matter).
  virtual std::uint64_t Milliseconds() = 0;
};

// The pause between two looks at the process once the waits for messages have failed.
inline constexpr unsigned kWaitPollPauseMs = 50;
// How long the waits may fail, every one of them, before the wait is given up.
inline constexpr std::uint64_t kWaitFailureLimitMs = 30000;

// Waits until the program has ended, serving the queue meanwhile, with no time limit while the
// waits work: first asks whether it has ended, then serves the queue, then sleeps until it ends
// or a message arrives. Once that sleep fails, it looks at the process every kWaitPollPauseMs
// instead, still serving the queue; a look that fails is followed by a pause of that time, so
// that a loop over failing waits never spins. Returns Ended with the exit code, or EndedCodeUnknown
// when it cannot be read; WaitFailed, without asking for the exit code, once every wait has failed
// for kWaitFailureLimitMs (a wait that works starts the count again).
ProgramRun WaitForProgram(ProgramWaitSystem& system);

} // namespace setup
