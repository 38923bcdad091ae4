// The whole loader on arbitrary bytes as its own executable, every file in memory: prompt
// answered Yes, the engine's start recorded. Whatever the bytes, the run keeps every invariant of
// run_invariants.h (every file closed once, no zlib state or buffer left, at most the prompt and
// one error box, shown last, at most one engine started, nothing but the executable left behind,
// exit code 1 after the box and the engine's 0 otherwise); a broken one is printed, then aborts.
#include "loader/main_sequence.h"
#include "memory_platform.h"
#include "messages/setup_messages.h"
#include "run_invariants.h"

#include <cstdio>
#include <cstdlib>

using namespace setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test::MemoryPlatform platform({data, data + size}, size > 0 && data[0] & 1 ? "/SP- \"a b\"" : "");
  int exitCode = RunMainSequence(platform);
  ReleaseMessages();

  std::string broken = test::BrokenRunInvariants(test::RecordOf(platform, exitCode));
  if (!broken.empty()) {
    std::fputs(broken.c_str(), stderr);
    std::abort();
  }
  return 0;
}
