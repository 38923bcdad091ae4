/*
 * Computes CRC-32 a byte at a time through a 256-entry table; both finished-CRC functions wrap
 * UpdateCRC32, which builds the table on its first call.
 */
#include "compression/crc32.h"

namespace setup {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320; // x^32 + x^26 + ... + 1, bit-reflected

std::uint32_t crcTable[256];
bool crcTableBuilt = false; // one thread only, so a plain flag is enough

void BuildCRC32Table() noexcept {
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Eight shifts, low bit first, reduce the index by the polynomial: index 128 reaches 1 after
    // seven, so its entry is 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    crcTable[i] = c;
  }
  crcTableBuilt = true;
}

} // namespace

std::uint32_t UpdateCRC32(std::uint32_t crc, const void* data, std::size_t length) noexcept {
  if (!crcTableBuilt)
    BuildCRC32Table();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i)
    crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::uint32_t GetCRC32(const void* data, std::size_t length) noexcept {
  return UpdateCRC32(0xFFFFFFFF, data, length) ^ 0xFFFFFFFF;
}

std::uint32_t ContinueCRC32(std::uint32_t crc, const void* data, std::size_t length) noexcept {
  if (data == nullptr)
    return 0;
  // Inverting the finished CRC recovers the register; 0 becomes the preset 0xFFFFFFFF, matching
  // GetCRC32.
  return UpdateCRC32(crc ^ 0xFFFFFFFF, data, length) ^ 0xFFFFFFFF;
}

} // namespace setup
