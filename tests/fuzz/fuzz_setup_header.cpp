// The setup header reader on arbitrary decoded content.
#include "builder/compressed_block_writer.h"
#include "errors/exception.h"
#include "memory_file.h"
#include "package/setup_header.h"

using namespace setup;

// Frames the input as a valid stored block, so mutated bytes reach the record parser instead of
// failing at the block layer; an Exception counts as a normal refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test::MemoryFile file(EncodeCompressedBlock({data, data + size}, {.stored = true}));
  try {
    HeapBlockReader reader;
    reader->InitBlockReader(file);
    SetupHeader header;
    ReadSetupRecord(*reader, header, kSetupHeaderStrings, kSetupHeaderFixedSize);
    // Reached only when the whole record was read; the value is discarded because only a crash
    // counts.
    std::string name = header.AppName();
    (void)name;
    (void)header.SkipStartupPrompt();
  } catch (const Exception&) {
  }
  return 0;
}
