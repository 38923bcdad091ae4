/*
 * Walks the length table and the texts in step, turning each stored length into a pointer into the
 * caller's buffer, which must outlive those pointers.
 */
#include "messages/messages_file_layout.h"

#include <cstring>

namespace setup {

bool LocateMessageTexts(const std::uint8_t* file, std::size_t size,
                        std::array<const char*, kMessageCount>& texts) noexcept {
  if (size < kMessageTextsOffset)
    return false;
  std::uint32_t padLength = MessagesHeader::Decode(file + kMessagesIdSize).PadLength;
  // Summed in 64 bits: in 32, a PadLength of 0xFFFFFFFF would wrap to position 325.
  std::uint64_t position = std::uint64_t{kMessageTextsOffset} + padLength;
  for (int i = 0; i < kMessageCount; ++i) {
    std::uint32_t length = LoadLE16(file + kMessageLengthsOffset + 2 * i);
    if (position + length > size)
      return false;
    const std::uint8_t* text = file + position;
    // A length of 0 fails here too.
    if (std::memchr(text, 0, length) == nullptr)
      return false;
    texts[static_cast<std::size_t>(i)] = reinterpret_cast<const char*>(text);
    position += length;
  }
  return true;
}

} // namespace setup
