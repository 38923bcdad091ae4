// The stream decompressor on arbitrary streams and limits, from and to memory or files.
#include "compression/stream_decompressor.h"
#include "errors/byte_order.h"
#include "errors/exception.h"
#include "memory_file.h"

#include <vector>

using namespace setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9)
    return 0;
  std::uint8_t sides = data[0];
  std::int32_t sourceLimit = LoadLE32Signed(data + 1);
  std::int32_t destLimit = LoadLE32Signed(data + 5);
  std::vector<std::uint8_t> stream(data + 9, data + size);
  // A memory source must hold what its limit lets be read; a negative limit stays to be refused.
  if (sourceLimit > static_cast<std::int32_t>(stream.size()) && !(sides & 1))
    sourceLimit = static_cast<std::int32_t>(stream.size());
  // A memory destination needs room for its limit; no limit goes to a file.
  bool destIsFile = (sides & 2) || destLimit == kNoDestinationLimit || destLimit > (1 << 20);
  test::MemoryFile sourceFile(stream), destFile;
  std::vector<std::uint8_t> destMemory(
      destIsFile ? 0 : static_cast<std::size_t>(std::max(destLimit, 0)));
  std::uint32_t adler = 0;
  try {
    DecompressStream(sides & 1 ? static_cast<void*>(&sourceFile) : stream.data(), sourceLimit,
                     sides & 1, destIsFile ? static_cast<void*>(&destFile) : destMemory.data(),
                     destLimit, destIsFile, adler);
  } catch (const Exception&) {
  }
  return 0;
}
