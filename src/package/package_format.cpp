/*
 * Converts the marker and the offset table between structs and little-endian bytes, field by
 * field, so that neither struct padding nor the host's byte order reaches the file. Decode judges
 * nothing, and Encode writes the fields as they stand, so identifiers and the complement must be
 * set beforehand. The caller provides at least 12 bytes for a marker and 44 for a table.
 */
#include "package/package_format.h"

#include "errors/byte_order.h"

#include <cstring>

namespace setup {

PackageMarker PackageMarker::Decode(const std::uint8_t* bytes) noexcept {
  PackageMarker marker;
  std::memcpy(marker.MarkerId, bytes, 4);
  marker.OffsetTableOffset = LoadLE32Signed(bytes + 4);
  marker.NotOffsetTableOffset = LoadLE32Signed(bytes + 8);
  return marker;
}

void PackageMarker::Encode(std::uint8_t* bytes) const noexcept {
  std::memcpy(bytes, MarkerId, 4);
  StoreLE32(bytes + 4, static_cast<std::uint32_t>(OffsetTableOffset));
  StoreLE32(bytes + 8, static_cast<std::uint32_t>(NotOffsetTableOffset));
}

OffsetTable OffsetTable::Decode(const std::uint8_t* bytes) noexcept {
  OffsetTable table;
  std::memcpy(table.OffsetTableId, bytes, 12);
  table.TotalSize = LoadLE32Signed(bytes + 12);
  table.OffsetEngine = LoadLE32Signed(bytes + 16);
  table.CompressedSizeEngine = LoadLE32Signed(bytes + 20);
  table.UncompressedSizeEngine = LoadLE32Signed(bytes + 24);
  table.AdlerEngine = LoadLE32(bytes + 28);
  table.OffsetMessages = LoadLE32Signed(bytes + 32);
  table.OffsetSetupData = LoadLE32Signed(bytes + 36);
  table.OffsetPayload = LoadLE32Signed(bytes + 40);
  return table;
}

void OffsetTable::Encode(std::uint8_t* bytes) const noexcept {
  std::memcpy(bytes, OffsetTableId, 12);
  // In file order: entry i goes to byte 12 + 4 * i, so OffsetPayload, entry 7, lands at 40, where
  // Decode reads it.
  const std::int32_t fields[] = {TotalSize,
                                 OffsetEngine,
                                 CompressedSizeEngine,
                                 UncompressedSizeEngine,
                                 static_cast<std::int32_t>(AdlerEngine),
                                 OffsetMessages,
                                 OffsetSetupData,
                                 OffsetPayload};
  for (std::size_t i = 0; i < 8; ++i)
    StoreLE32(bytes + 12 + 4 * i, static_cast<std::uint32_t>(fields[i]));
}

} // namespace setup
