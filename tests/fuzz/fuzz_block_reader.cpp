// The block reader on arbitrary bytes, in requests of sizes the input chooses.
#include "compression/block_reader.h"
#include "errors/exception.h"
#include "memory_file.h"

#include <vector>

using namespace setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2)
    return 0;
  // The first two bytes pick the request sizes; the rest is the file, the block at offset 0.
  std::size_t step = 1 + (data[0] | data[1] << 8) % 9000;
  test::MemoryFile file({data + 2, data + size});
  std::vector<std::uint8_t> out(step);
  try {
    HeapBlockReader reader;
    reader->InitBlockReader(file);
    for (std::size_t total = 0; total < (1u << 20); total += step)
      reader->ReadBlock(out.data(), step);
  } catch (const Exception&) {
  }
  return 0;
}
