/*
 * Assembles a package in one growing buffer that starts as a copy of the stub. Each part's offset
 * is the buffer's size just before that part is appended, so recording and appending must stay in
 * step. The marker, inside the stub, can be filled in only once the offset table's place is known.
 */
#include "builder/package_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <zlib.h>

namespace setup {

namespace {

constexpr std::size_t kDosHeaderEnd = kMarkerOffset + kMarkerSize; // 0x3C

void Append(Bytes& to, std::span<const std::uint8_t> bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Offsets are signed 32-bit fields, so a buffer beyond INT32_MAX throws instead of wrapping to a
// negative offset.
std::int32_t Offset(const Bytes& file) {
  if (file.size() > static_cast<std::size_t>(INT32_MAX))
    throw std::length_error("a package must stay below 2 GiB");
  return static_cast<std::int32_t>(file.size());
}

} // namespace

// Accepting an existing marker lets an already marked stub be used again. BuildPackage does not
// call this and overwrites the area regardless.
bool MarkerAreaFree(std::span<const std::uint8_t> stub) {
  if (stub.size() < kDosHeaderEnd)
    return false;
  auto area = stub.subspan(kMarkerOffset, kMarkerSize);
  return std::all_of(area.begin(), area.end(), [](std::uint8_t b) { return b == 0; }) ||
         std::equal(std::begin(kMarkerId), std::end(kMarkerId), area.begin());
}

BuiltPackage BuildPackage(const PackageParts& parts, const PackageOverrides& overrides) {
  if (parts.stub.size() < kDosHeaderEnd)
    throw std::invalid_argument("the loader stub is too short to hold the package marker");
  BuiltPackage built;
  Bytes& file = built.bytes;
  file = parts.stub;
  OffsetTable& table = built.table;
  std::memcpy(table.OffsetTableId, kOffsetTableId, sizeof kOffsetTableId);

  table.OffsetPayload = Offset(file);
  Append(file, parts.payload);

  Bytes engineStream = overrides.engineStream.value_or(ZlibCompress(parts.engine));
  table.OffsetEngine = Offset(file);
  table.CompressedSizeEngine = static_cast<std::int32_t>(engineStream.size());
  table.UncompressedSizeEngine = static_cast<std::int32_t>(parts.engine.size());
  // Size and checksum describe the uncompressed engine, even when engineStream replaces the
  // compressed bytes.
  table.AdlerEngine = static_cast<std::uint32_t>(
      adler32(adler32(0, nullptr, 0), parts.engine.data(), static_cast<uInt>(parts.engine.size())));
  Append(file, engineStream);

  table.OffsetMessages = Offset(file);
  Append(file, parts.messagesBlock);

  table.OffsetSetupData = Offset(file);
  Append(file, overrides.setupDataId);
  Append(file, parts.setupData);

  PackageMarker& marker = built.marker;
  std::memcpy(marker.MarkerId, kMarkerId, sizeof kMarkerId);
  marker.OffsetTableOffset = Offset(file);
  marker.NotOffsetTableOffset = ~marker.OffsetTableOffset;
  // Counts the table about to be appended, but not the trailing bytes.
  table.TotalSize = Offset(file) + static_cast<std::int32_t>(kOffsetTableSize);

  // Nothing is recomputed afterwards: a changed OffsetTableOffset keeps its old complement unless
  // that is adjusted too. The returned records carry the changes.
  if (overrides.adjust)
    overrides.adjust(marker, table);
  marker.Encode(file.data() + kMarkerOffset);
  std::uint8_t tableBytes[kOffsetTableSize];
  table.Encode(tableBytes);
  Append(file, tableBytes);
  Append(file, overrides.trailing);
  return built;
}

} // namespace setup
