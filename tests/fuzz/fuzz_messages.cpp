// The messages loader on arbitrary bytes: either a whole block, or a messages file wrapped in a
// sound stored block so that the file's own checks are reached at once.
#include "builder/compressed_block_writer.h"
#include "errors/exception.h"
#include "memory_file.h"
#include "messages/setup_messages.h"

#include <cstring>

using namespace setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  Bytes rest(data + 1, data + size);
  test::MemoryFile file(data[0] & 1 ? EncodeCompressedBlock(rest, {.stored = true}) : rest);
  try {
    BlockReader reader;
    LoadedMessages messages = ReadMessagesFile(file, 0, reader);
    // Every text must end inside the buffer; AddressSanitizer watches this.
    std::size_t total = 0;
    for (const char* text : messages.texts)
      total += std::strlen(text);
    (void)total;
  } catch (const Exception&) {
  }
  return 0;
}
