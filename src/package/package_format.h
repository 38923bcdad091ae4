// The records that locate a package inside the loader's executable, shared by the loader and the
// package writer; the rules by which the loader accepts them: package/package_acceptance.h.
//
// PackageMarker: 12 bytes at file offset 0x30, the end of the DOS header's second reserved area
// (the pointer to the Windows header at 0x3C stays untouched):
//   MarkerId "Tolm", OffsetTableOffset, NotOffsetTableOffset (its bitwise complement).
// OffsetTable: 44 bytes at OffsetTableOffset: OffsetTableId ("zUmBaW02" 87 65 56 78), then
//   TotalSize, OffsetEngine, CompressedSizeEngine, UncompressedSizeEngine, AdlerEngine,
//   OffsetMessages, OffsetSetupData, OffsetPayload.
// All integers little-endian; offsets and sizes signed, AdlerEngine unsigned; every offset
// counts from the file's first byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace setup {

inline constexpr std::int32_t kMarkerOffset = 0x30;
inline constexpr std::size_t kMarkerSize = 12;
inline constexpr std::size_t kOffsetTableSize = 44;
inline constexpr std::size_t kSetupDataIdSize = 12;

inline constexpr std::uint8_t kMarkerId[4] = {'T', 'o', 'l', 'm'};
// Not inline: under link-time optimisation, binutils 2.40 warns of this inline variable's
// section left without its symbol in every Windows program that links the package layer.
constexpr std::uint8_t kOffsetTableId[12] = {'z', 'U', 'm',  'B',  'a',  'W',
                                             '0', '2', 0x87, 0x65, 0x56, 0x78};
// Identifies the layout of the setup data (its header record: seven strings, 53 fixed bytes).
inline constexpr std::uint8_t kSetupDataId[kSetupDataIdSize] = {'i', '1', '.', '2', '.', '1',
                                                                '0', '-', '-', '1', '6', 0x1A};

struct PackageMarker {
  std::uint8_t MarkerId[4];
  std::int32_t OffsetTableOffset;
  std::int32_t NotOffsetTableOffset;

  static PackageMarker Decode(const std::uint8_t* bytes) noexcept;
  void Encode(std::uint8_t* bytes) const noexcept;
};

struct OffsetTable {
  std::uint8_t OffsetTableId[12];
  std::int32_t TotalSize;
  std::int32_t OffsetEngine;
  std::int32_t CompressedSizeEngine;
  std::int32_t UncompressedSizeEngine;
  std::uint32_t AdlerEngine;
  std::int32_t OffsetMessages;
  std::int32_t OffsetSetupData;
  std::int32_t OffsetPayload;

  static OffsetTable Decode(const std::uint8_t* bytes) noexcept;
  void Encode(std::uint8_t* bytes) const noexcept;
};

} // namespace setup
