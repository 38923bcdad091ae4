// CRC-32 as zlib's crc32, IEEE 802.3 and PNG compute it: reflected polynomial 0xEDB88320,
// register preset to 0xFFFFFFFF, result inverted. The table is built from the polynomial on the
// first use and kept for the life of the program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace setup {

// Continues a running CRC over `length` bytes, without the inversions at start and end.
// A length of 0 returns `crc` unchanged.
std::uint32_t UpdateCRC32(std::uint32_t crc, const void* data, std::size_t length) noexcept;

// The CRC-32 of one buffer; 0 for an empty one.
std::uint32_t GetCRC32(const void* data, std::size_t length) noexcept;

// The CRC-32 of a buffer continued from the finished CRC of what came before it, as zlib's crc32
// takes it (0 to start); a null `data` gives 0, zlib's initial value.
std::uint32_t ContinueCRC32(std::uint32_t crc, const void* data, std::size_t length) noexcept;

} // namespace setup
