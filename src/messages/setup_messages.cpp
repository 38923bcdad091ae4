#include "messages/setup_messages.h"

#include "compression/block_reader.h"
#include "compression/zlib_binding.h"
#include "errors/cleanup.h"
#include "errors/exception.h"
#include "messages/message_errors.h"
#include "platform/memory.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace setup {

namespace {

std::array<const char*, kMessageCount> setupMessages{}; // null: unset
HeapBlock messagesBuffer;                               // the only storage of the texts

// Reads the identifier and the header with a first pass over the block, applying the header's
// checks in their order; returns MessagesSize.
std::uint32_t ReadMessagesSize(File& file, std::int32_t offset, ScopedBlockReader& reader) {
  file.Seek(offset);
  reader.Init(file);
  std::uint8_t id[kMessagesIdSize];
  reader.Read(id, sizeof id);
  if (std::memcmp(id, kMessagesId, sizeof id) != 0)
    MessagesCorruptError();
  std::uint8_t headerBytes[kMessagesHeaderSize];
  reader.Read(headerBytes, sizeof headerBytes);
  MessagesHeader header = MessagesHeader::Decode(headerBytes);
  if (header.NotMessagesSize != ~header.MessagesSize || header.MessageCount != kMessageCount)
    MessagesCorruptError();
  if (header.MessagesSize > kMaxMessagesSize)
    throw Exception("Internal error: Messages file is too large");
  reader.Done();
  return header.MessagesSize;
}

// A messages file read whole, with the place of every text in it.
struct LoadedMessages {
  HeapBlock buffer;
  std::array<const char*, kMessageCount> texts{};
};

LoadedMessages ReadFromOpenFile(File& file, std::int32_t offset, ScopedBlockReader& reader) {
  LoadedMessages loaded;
  try {
    std::uint32_t size = ReadMessagesSize(file, offset, reader);

    // Second pass: the whole file, identifier and header again.
    file.Seek(offset);
    reader.Init(file);
    loaded.buffer = HeapBlock::Allocate(size);
    reader.Read(loaded.buffer.Data(), size);
    if (!LocateMessageTexts(loaded.buffer.Data(), size, loaded.texts))
      MessagesCorruptError();
    reader.Done();
  } catch (const EZlibDataError&) {
    MessagesCorruptError();
  }
  return loaded;
}

// Makes the texts the table's; nothing here can fail, so no caller ever sees a partly filled
// table.
void Publish(LoadedMessages loaded) noexcept {
  setupMessages = loaded.texts;
  messagesBuffer = std::move(loaded.buffer);
}

} // namespace

const char* SetupMessage(int index) noexcept {
  if (index < 0 || index >= kMessageCount)
    return nullptr;
  return setupMessages[static_cast<std::size_t>(index)];
}

bool MessagesLoaded() noexcept {
  return setupMessages[0] != nullptr;
}

void LoadMessagesFile(Platform& platform, const std::string& fileName, std::int32_t offset) {
  ReleaseMessages();
  if (!platform.Exists(fileName)) {
    // The box shows single-byte text: the name as the ANSI code page can show it.
    throw Exception(CutText("Messages file \"" + platform.AnsiText(fileName) +
                            "\" is missing. Please correct the problem or obtain a new copy of "
                            "the program."));
  }
  std::unique_ptr<File> file = platform.OpenRead(fileName);
  std::optional<ScopedBlockReader> reader;
  LoadedMessages loaded;
  TryFinally(
      [&] {
        reader.emplace();
        loaded = ReadFromOpenFile(*file, offset, *reader);
      },
      [&] { file->Close(); });
  // Only once the file is closed: a failure to close it leaves, like any failure, no entry set.
  Publish(std::move(loaded));
}

void LoadMessagesFromFile(File& file, std::int32_t offset) {
  ReleaseMessages();
  ScopedBlockReader reader;
  Publish(ReadFromOpenFile(file, offset, reader));
}

void ReleaseMessages() noexcept {
  setupMessages.fill(nullptr);
  messagesBuffer.Reset();
}

void RegisterMessagesRelease() {
  std::atexit([] { ReleaseMessages(); });
}

} // namespace setup
