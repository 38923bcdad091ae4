#include "messages/setup_messages.h"

#include "compression/block_reader.h"
#include "compression/zlib_binding.h"
#include "errors/exception.h"
#include "messages/message_errors.h"
#include "platform/memory.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace setup {

namespace {

// The program-wide table, sole owner of the buffer its texts lie in. It has a trivial destructor
// on purpose: the buffer is freed by ReleaseMessages only, never by a static destructor.
struct MessageTable {
  std::array<const char*, kMessageCount> texts{}; // null: unset
  std::uint8_t* buffer = nullptr;                 // from HeapBlock; the only storage of the texts
};
static_assert(std::is_trivially_destructible_v<MessageTable>);
constinit MessageTable table;

// Reads the identifier and the header with a first pass over the block, applying the header's
// checks in their order; returns MessagesSize.
std::uint32_t ReadMessagesSize(File& file, std::int32_t offset, BlockReader& reader) {
  file.Seek(offset);
  reader.InitBlockReader(file);
  std::uint8_t id[kMessagesIdSize];
  reader.ReadBlock(id, sizeof id);
  if (std::memcmp(id, kMessagesId, sizeof id) != 0)
    MessagesCorruptError();
  std::uint8_t headerBytes[kMessagesHeaderSize];
  reader.ReadBlock(headerBytes, sizeof headerBytes);
  MessagesHeader header = MessagesHeader::Decode(headerBytes);
  if (header.NotMessagesSize != ~header.MessagesSize || header.MessageCount != kMessageCount)
    MessagesCorruptError();
  if (header.MessagesSize > kMaxMessagesSize)
    throw Exception("Internal error: Messages file is too large", kFailureMessagesTooLarge);
  reader.DoneBlockReader();
  return header.MessagesSize;
}

// Makes the texts the table's; nothing here can fail, so no caller ever sees a partly filled
// table.
void Publish(LoadedMessages loaded) noexcept {
  table.texts = loaded.texts;
  table.buffer = loaded.buffer.Release();
}

} // namespace

LoadedMessages ReadMessagesFile(File& file, std::int32_t offset, BlockReader& reader) {
  LoadedMessages loaded;
  try {
    std::uint32_t size = ReadMessagesSize(file, offset, reader);

    // Second pass: the whole file, identifier and header again.
    file.Seek(offset);
    reader.InitBlockReader(file);
    loaded.buffer = HeapBlock::Allocate(size);
    reader.ReadBlock(loaded.buffer.Data(), size);
    if (!LocateMessageTexts(loaded.buffer.Data(), size, loaded.texts))
      MessagesCorruptError();
    loaded.header = MessagesHeader::Decode(loaded.buffer.Data() + kMessagesIdSize);
    reader.DoneBlockReader();
  } catch (const EZlibDataError&) {
    MessagesCorruptError();
  }
  return loaded;
}

const char* SetupMessage(int index) noexcept {
  if (index < 0 || index >= kMessageCount)
    return nullptr;
  return table.texts[static_cast<std::size_t>(index)];
}

bool MessagesLoaded() noexcept {
  return table.texts[0] != nullptr;
}

void LoadMessagesFile(File& file, std::int32_t offset) {
  ReleaseMessages();
  HeapBlockReader reader;
  Publish(ReadMessagesFile(file, offset, *reader));
}

void ReleaseMessages() noexcept {
  table.texts.fill(nullptr);
  FreeMemory(MemoryKind::Heap, std::exchange(table.buffer, nullptr));
}

void RegisterMessagesRelease() {
  std::atexit([] { ReleaseMessages(); });
}

} // namespace setup
