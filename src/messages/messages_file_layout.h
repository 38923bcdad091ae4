// Layout of the messages file, shared by its reader and its writer.
//
// The messages file (the decoded content of one compressed block of the package):
//   0   12  MessagesId: "m1.2.0-----" and the byte 0x1A
//   12  4   MessageCount, must be 145
//   16  4   MessagesSize: bytes of the whole file from offset 0
//   20  4   NotMessagesSize: the bitwise complement of MessagesSize
//   24  4   PadLength: zero bytes between the length table and the first text
//   28  4   LengthsAdler, 32 4 TextsAdler: stored, never checked
//   36  290 MessageLengths: 145 16-bit lengths, the bytes each text occupies
//   326 + PadLength: the texts back to back, each zero-terminated within its length.
// All integers little-endian.
//
#pragma once

#include "errors/byte_order.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace setup {

inline constexpr int kMessageCount = 145;
inline constexpr std::uint32_t kMaxMessagesSize = 65528; // the file must fit in one heap block
inline constexpr std::size_t kMessagesIdSize = 12;
inline constexpr std::size_t kMessagesHeaderSize = 24;
inline constexpr std::size_t kMessageLengthsOffset = kMessagesIdSize + kMessagesHeaderSize;
inline constexpr std::size_t kMessageTextsOffset = kMessageLengthsOffset + 2 * kMessageCount;
inline constexpr std::uint8_t kMessagesId[kMessagesIdSize] = {'m', '1', '.', '2', '.', '0',
                                                              '-', '-', '-', '-', '-', 0x1A};

// The 24 bytes behind the identifier.
struct MessagesHeader {
  std::uint32_t MessageCount;
  std::uint32_t MessagesSize;
  std::uint32_t NotMessagesSize;
  std::uint32_t PadLength;
  std::uint32_t LengthsAdler;
  std::uint32_t TextsAdler;

  static MessagesHeader Decode(const std::uint8_t* p) noexcept {
    return {LoadLE32(p),      LoadLE32(p + 4),  LoadLE32(p + 8),
            LoadLE32(p + 12), LoadLE32(p + 16), LoadLE32(p + 20)};
  }
  void Encode(std::uint8_t* p) const noexcept {
    StoreLE32(p, MessageCount);
    StoreLE32(p + 4, MessagesSize);
    StoreLE32(p + 8, NotMessagesSize);
    StoreLE32(p + 12, PadLength);
    StoreLE32(p + 16, LengthsAdler);
    StoreLE32(p + 20, TextsAdler);
  }
};

// Finds where each of the 145 texts of a messages file of `size` bytes begins, after the pad its
// header gives. False when the file is too short for its length table, or a text does not lie
// wholly inside the file or has no zero byte within its length, so that no text can ever be read
// past the file's end.
bool LocateMessageTexts(const std::uint8_t* file, std::size_t size,
                        std::array<const char*, kMessageCount>& texts) noexcept;

} // namespace setup
