// The whole loader on arbitrary bytes as its own executable, every file in memory: prompt
// answered Yes, the engine's start recorded. Whatever the bytes, every file is closed, zlib's
// state ended, at most the prompt and one error box are shown, at most one engine is started,
// and nothing but the executable is left behind.
#include "loader/main_sequence.h"
#include "memory_platform.h"
#include "messages/setup_messages.h"
#include "test_memory.h"

#include <cstdlib>

using namespace setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test::MemoryPlatform platform({data, data + size}, size > 0 && data[0] & 1 ? "/SP- \"a b\"" : "");
  RunMainSequence(platform);
  ReleaseMessages();

  if (platform.openFiles != 0 || test::LiveBlocks(MemoryKind::Zlib) != 0 ||
      test::LiveBlocks(MemoryKind::Heap) != 0 || platform.boxes > 2 || platform.engineStarts > 1 ||
      platform.Files().size() != 1 || !platform.Folders().empty())
    std::abort();
  return 0;
}
