// Little-endian reads and writes at byte offsets, checked against the buffer's end. A read past
// the end is a damaged file and raises EPeFormatError naming what was being read.
#pragma once

#include "errors/byte_order.h"
#include "pe/pe_error.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace setup::pe {

using Bytes = std::vector<std::uint8_t>;

inline void RequireRange(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                         std::uint64_t size, const char* what) {
  if (offset > bytes.size() || size > bytes.size() - offset)
    throw EPeFormatError(std::string(what) + " lies beyond the end of the data");
}

inline std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                            const char* what) {
  RequireRange(bytes, offset, 2, what);
  return LoadLE16(bytes.data() + offset);
}

inline std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                            const char* what) {
  RequireRange(bytes, offset, 4, what);
  return LoadLE32(bytes.data() + offset);
}

inline void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  StoreLE16(bytes.data() + offset, value);
}

inline void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  StoreLE32(bytes.data() + offset, value);
}

inline void Append16(Bytes& bytes, std::uint16_t value) {
  bytes.resize(bytes.size() + 2);
  StoreLE16(bytes.data() + bytes.size() - 2, value);
}

inline void Append32(Bytes& bytes, std::uint32_t value) {
  bytes.resize(bytes.size() + 4);
  StoreLE32(bytes.data() + bytes.size() - 4, value);
}

// Zero bytes up to the next multiple of `alignment` (a power of two).
inline void PadTo(Bytes& bytes, std::size_t alignment) {
  bytes.resize((bytes.size() + alignment - 1) & ~(alignment - 1), 0);
}

inline std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

} // namespace setup::pe
