/*
 * Lays out a messages file in memory: identifier, header, length table, pad, then the texts. One
 * pass over the texts fills the table, the text area and the running checksum together, so all
 * three follow the same order. The header comes last, as it needs the sizes and checksums, though
 * it is written near the front.
 */
#include "builder/messages_writer.h"

#include "messages/message_errors.h"
#include "messages/setup_messages.h"

#include <stdexcept>
#include <zlib.h>

namespace setup {

std::vector<std::string> DefaultMessageTexts() {
  std::vector<std::string> texts(kMessageCount);
  texts[kMsgErrorCaption] = "Error";
  texts[kMsgTempFileFailed] = "Unable to create a temporary file. Setup aborted";
  texts[kMsgEngineStartFailed] = "Unable to execute file in the temporary directory. Setup aborted";
  texts[kMsgPromptCaption] = "Setup";
  texts[kMsgSetupCorrupt] = kSetupCorruptText;
  texts[kMsgStartupPrompt] = "This will install %1. Do you wish to continue?";
  return texts;
}

Bytes BuildMessagesFile(const std::vector<std::string>& texts, const MessagesLayout& layout) {
  if (texts.size() != kMessageCount)
    throw std::invalid_argument("the messages file holds exactly 145 texts");
  // Alignment 0 counts as 1, which keeps roundUp from dividing by zero.
  std::uint32_t align = layout.alignment == 0 ? 1 : layout.alignment;
  auto roundUp = [align](std::size_t n) { return (n + align - 1) / align * align; };

  std::uint32_t pad = layout.padLength.value_or(
      static_cast<std::uint32_t>(roundUp(kMessageTextsOffset) - kMessageTextsOffset));
  Bytes lengths(2 * kMessageCount);
  Bytes textBytes;
  uLong textsAdler = adler32(0, nullptr, 0);
  for (int i = 0; i < kMessageCount; ++i) {
    const std::string& text = texts[static_cast<std::size_t>(i)];
    // With alignment 4, "Error" takes 5 + 1 = 6 bytes, rounded up to 8. The 16-bit limit applies
    // to the rounded length, so the longest text is then 65531 bytes.
    std::size_t length = roundUp(text.size() + 1);
    if (length > 0xFFFF)
      throw std::invalid_argument("message " + std::to_string(i) + " is too long");
    StoreLE16(lengths.data() + 2 * i, static_cast<std::uint16_t>(length));
    textBytes.insert(textBytes.end(), text.begin(), text.end());
    textBytes.resize(textBytes.size() + (length - text.size()), 0);
    // The checksum takes each text with one zero byte and leaves out the padding, so the alignment
    // does not change it.
    std::string terminated = text + '\0';
    textsAdler = adler32(textsAdler, reinterpret_cast<const Bytef*>(terminated.data()),
                         static_cast<uInt>(terminated.size()));
  }
  // Taken before the overrides below, so an overridden length no longer matches the checksum
  // unless lengthsAdler is set too.
  uLong lengthsAdler =
      adler32(adler32(0, nullptr, 0), lengths.data(), static_cast<uInt>(lengths.size()));
  for (auto [index, length] : layout.lengthOverrides)
    StoreLE16(lengths.data() + 2 * index, length);

  auto size = static_cast<std::uint32_t>(kMessageTextsOffset + pad + textBytes.size());
  MessagesHeader header{};
  header.MessageCount = layout.messageCount.value_or(kMessageCount);
  header.MessagesSize = layout.messagesSize.value_or(size);
  // Complements the size as written, so overriding messagesSize alone still leaves a matching
  // pair.
  header.NotMessagesSize = layout.notMessagesSize.value_or(~header.MessagesSize);
  header.PadLength = pad;
  header.LengthsAdler = layout.lengthsAdler.value_or(static_cast<std::uint32_t>(lengthsAdler));
  header.TextsAdler = layout.textsAdler.value_or(static_cast<std::uint32_t>(textsAdler));

  Bytes file(layout.id.begin(), layout.id.end());
  // Makes room for the header, which Encode writes in place behind the identifier.
  file.resize(kMessageLengthsOffset);
  header.Encode(file.data() + kMessagesIdSize);
  file.insert(file.end(), lengths.begin(), lengths.end());
  file.resize(file.size() + pad, 0);
  file.insert(file.end(), textBytes.begin(), textBytes.end());
  file.insert(file.end(), layout.trailing.begin(), layout.trailing.end());
  return file;
}

} // namespace setup
