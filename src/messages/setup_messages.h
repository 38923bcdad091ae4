// The program-wide table of the package's 145 message texts and the loader of the messages file
// (its layout: messages/messages_file_layout.h).
//
// Either all 145 entries are set and refer into the one buffer that holds the file, or none is.
#pragma once

#include "compression/block_reader.h"
#include "messages/messages_file_layout.h"
#include "platform/memory.h"
#include "platform/platform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace setup {

// The numbers of the messages the loader itself shows.
enum MessageNumber : std::uint8_t {
  kMsgErrorCaption = 62,
  kMsgTempFileFailed = 85,
  kMsgEngineStartFailed = 86,
  kMsgPromptCaption = 109,
  kMsgSetupCorrupt = 110,
  kMsgStartupPrompt = 113,
};

// Entry `index` of the table: the text, or null while unset (messages not loaded) and for an
// index outside 0..144. A set entry may be an empty text.
const char* SetupMessage(int index) noexcept;
bool MessagesLoaded() noexcept;

// A messages file read whole and checked, not yet the table's: the one buffer that holds it,
// its header and the place of every text in the buffer.
struct LoadedMessages {
  HeapBlock buffer;
  MessagesHeader header{};
  std::array<const char*, kMessageCount> texts{};
};

// Reads and checks the messages file held in the compressed block at `offset` of `file`, in two
// passes of `reader` over the block (the identifier and the header, then the whole file), and
// leaves the file where the second pass ended. Failures are those of LoadMessagesFile below.
LoadedMessages ReadMessagesFile(File& file, std::int32_t offset, BlockReader& reader);

// Loads the messages file held in the compressed block at `offset` of `file`, the package the
// caller opened and checked, into the table, with a reader taken from the heap; the file stays
// open and is left where the second pass ended. Read through the caller's own handle, the
// messages are those of the very file checked, whatever its name has come to mean. On return
// all entries are set; on any failure none is:
//   - a damaged block, a wrong identifier, count or complement, or texts that do not lie inside
//     the file: the built-in corrupt text (MessagesCorruptError);
//   - MessagesSize above 65528: Exception "Internal error: Messages file is too large";
//   - EInOutError, EOutOfMemory and EZlibInternalError pass through.
void LoadMessagesFile(File& file, std::int32_t offset);

// Unsets every entry and frees the buffer. Safe at any time. The table's only way to free its
// buffer: it has no destructor of its own.
void ReleaseMessages() noexcept;

// Makes ReleaseMessages run at program end, however the program ends; once per program.
void RegisterMessagesRelease();

} // namespace setup
