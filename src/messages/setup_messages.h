// The program-wide table of the package's 145 message texts and the loader of the messages file
// (its layout: messages/messages_format.h).
//
// Either all 145 entries are set and refer into the one buffer that holds the file, or none is.
#pragma once

#include "messages/messages_format.h"
#include "platform/platform.h"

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

// Loads the messages file held in the compressed block at `offset` of the file `fileName`,
// which it opens and closes by itself. On return all entries are set; on any failure none is:
//   - no such file: Exception "Messages file "<name>" is missing. ...";
//   - a damaged block, a wrong identifier, count or complement, or texts that do not lie inside
//     the file: the built-in corrupt text (MessagesCorruptError);
//   - MessagesSize above 65528: Exception "Internal error: Messages file is too large";
//   - EInOutError, EOutOfMemory and EZlibInternalError pass through.
void LoadMessagesFile(Platform& platform, const std::string& fileName, std::int32_t offset);

// The same from a file the caller has open; the file is left where the block's reading ended.
void LoadMessagesFromFile(File& file, std::int32_t offset);

// Unsets every entry and frees the buffer. Safe at any time.
void ReleaseMessages() noexcept;

// Makes ReleaseMessages run at program end, however the program ends; once per program.
void RegisterMessagesRelease();

} // namespace setup
