// What every run of the main sequence must leave, whatever its package and whatever failed, in
// one place for the host tests of the whole run, the fault sweep and the fuzz target. A run is
// taken as its platform recorded it (RecordOf) and checked in one call (BrokenRunInvariants):
// - every file closed, each explicitly and once, and no reader, zlib state or buffer left (only
//   the loaded messages' one block may stay);
// - no engine file or private folder left, and the package itself never deleted;
// - boxes: at most the prompt, first, and one error box; none where boxes cannot be seen; an
//   entry in the event log only for an error box that could not be shown or for what no box
//   shows; the box or the entry is the run's last act, and the one standard-error line follows
//   it;
// - at most one start of the engine and one elevated start;
// - exit code 1 after a reported error (and, where the caller knows it, the engine's code
//   otherwise).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace setup::test {

class MemoryPlatform;
class TestPlatform;

struct RunBox {
  std::string text;
  unsigned style = 0;
  bool shown = true; // false: MessageBox returned 0, the box could not be shown
};

struct RunLogEntry {
  std::string text;
  bool recordedOnly = false; // one of the failures no box shows (RecordedOnly)
};

// What one run did and what it left. Lists hold this run's entries alone; what the run left
// (files open, files closed other than once, files and folders still there) counts over the
// platform's whole life.
struct RunRecord {
  int exitCode = 0;
  std::string packagePath;
  int filesOpen = 0;
  std::vector<std::string> closedOtherThanOnce; // "PATH: opened N times, closed M times"
  int liveZlibBlocks = 0;
  int liveHeapBlocks = 0;
  bool messagesLoaded = false;
  std::vector<std::string> leftBehind; // engine files and private folders still there
  bool packageGone = false;            // the package's file deleted or no longer there
  bool boxesVisible = true;
  std::vector<RunBox> boxes;
  std::vector<RunLogEntry> logged;
  // In order, in the test platform's words: "folder PATH", "temp PATH", "delete PATH",
  // "rmdir PATH", "box TEXT", "log TEXT", "start PATH", "elevated PATH", ...
  std::vector<std::string> events;
  std::size_t errorLines = 0;
  std::size_t eventsBeforeLastLine = 0; // how many of `events` came before the last line
  // Whether the platform's engine could ask for administrator rights at all.
  bool elevationPossible = true;
  // The exit code of a run that reports no error, where the caller knows it.
  std::optional<int> exitCodeWithoutError;
};

// Where a run begins in a platform's lists, so that a platform used for several runs is judged
// by the last run's entries alone. Take it before the run.
struct RunStart {
  std::size_t boxes = 0, logged = 0, events = 0, errorLines = 0;
};
RunStart RunStartOf(const TestPlatform& platform);

// The run on `platform` that began at `start` and ended with `exitCode`. The memory counts and
// whether the messages are loaded are read now: call it right after the run.
RunRecord RecordOf(const TestPlatform& platform, int exitCode, const RunStart& start = {});
// A run on a fresh memory platform: its engines always end with exit code 0 and never ask for
// the rights, and every prompt is answered Yes, so a run without error ends with 0.
RunRecord RecordOf(const MemoryPlatform& platform, int exitCode);

// Every invariant `run` breaks, one line each, followed by the run's boxes and events; empty
// when all hold.
std::string BrokenRunInvariants(const RunRecord& run);

} // namespace setup::test
