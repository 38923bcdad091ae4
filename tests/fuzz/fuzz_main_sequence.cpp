// The whole loader on arbitrary bytes as its own executable: prompt answered Yes, the engine's
// start recorded. Whatever the bytes, every file is closed, every reader finished, at most the
// prompt and one error box are shown, and no temporary file is left.
#include "loader/main_sequence.h"
#include "messages/setup_messages.h"
#include "test_memory.h"
#include "test_platform.h"

#include <cstdlib>
#include <filesystem>

using namespace setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static test::TempFolder folder;
  std::string exe = folder.Write("setup.exe", {data, data + size}).string();
  test::TestPlatform platform(folder.Path());
  platform.moduleFileName = exe;
  platform.commandTail = size > 0 && data[0] & 1 ? "/SP- \"a b\"" : "";
  RunMainSequence(platform);
  ReleaseMessages();

  if (platform.openFiles() != 0 || test::LiveBlocks(MemoryKind::Zlib) != 0 ||
      platform.boxes.size() > 2 || platform.engineStarts.size() > 1)
    std::abort();
  for (const std::string& temp : platform.tempFilesMade)
    if (std::filesystem::exists(temp))
      std::abort();
  return 0;
}
