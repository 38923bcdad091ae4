// Little-endian integers as the package stores them. Shared by every reader and the writer.
#pragma once

#include <cstdint>

namespace setup {

inline std::uint32_t LoadLE32(const std::uint8_t* p) noexcept {
  // Each byte is widened before its shift, because as a promoted int a p[3] of 0x80 or more would
  // shift into the sign bit.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline std::int32_t LoadLE32Signed(const std::uint8_t* p) noexcept {
  return static_cast<std::int32_t>(LoadLE32(p));
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t value) noexcept {
  // Shifting out single bytes keeps the result independent of the machine's byte order and of p's
  // alignment.
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint16_t LoadLE16(const std::uint8_t* p) noexcept {
  // Promotion to int suffices here, as the largest value, 0xFFFF, fits.
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline void StoreLE16(std::uint8_t* p, std::uint16_t value) noexcept {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace setup
