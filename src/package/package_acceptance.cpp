#include "package/package_acceptance.h"

#include "compression/block_reader.h"
#include "compression/stream_decompressor.h"
#include "compression/zlib_binding.h"

#include <cstring>

namespace setup {

namespace {

void ReadRecord(File& file, std::int32_t offset, std::uint8_t* bytes, std::size_t size) {
  file.Seek(offset);
  file.ReadExact(bytes, static_cast<std::uint32_t>(size));
}

} // namespace

PackageMarker ReadMarker(File& file) {
  std::uint8_t bytes[kMarkerSize];
  ReadRecord(file, kMarkerOffset, bytes, kMarkerSize);
  return PackageMarker::Decode(bytes);
}

MarkerCheck CheckMarker(const PackageMarker& marker, std::int32_t fileSize) noexcept {
  if (std::memcmp(marker.MarkerId, kMarkerId, sizeof kMarkerId) != 0)
    return MarkerCheck::WrongId;
  if (marker.NotOffsetTableOffset != ~marker.OffsetTableOffset)
    return MarkerCheck::WrongComplement;
  // A position before the file's start locates nothing; it must not reach the seek, which would
  // report it as an I/O error rather than as the damage it is.
  if (marker.OffsetTableOffset < 0)
    return MarkerCheck::TableOutsideFile;
  // In 64 bits, so that an offset near the top of the range cannot wrap round and pass.
  if (std::int64_t{marker.OffsetTableOffset} + std::int64_t{kOffsetTableSize} >
      std::int64_t{fileSize})
    return MarkerCheck::TableOutsideFile;
  return MarkerCheck::Sound;
}

OffsetTable ReadOffsetTable(File& file, const PackageMarker& marker) {
  std::uint8_t bytes[kOffsetTableSize];
  ReadRecord(file, marker.OffsetTableOffset, bytes, kOffsetTableSize);
  return OffsetTable::Decode(bytes);
}

OffsetTableCheck CheckOffsetTable(const OffsetTable& table, std::int32_t fileSize) noexcept {
  if (std::memcmp(table.OffsetTableId, kOffsetTableId, sizeof kOffsetTableId) != 0)
    return OffsetTableCheck::WrongId;
  if (fileSize < table.TotalSize)
    return OffsetTableCheck::FileTooShort;
  return OffsetTableCheck::Sound;
}

bool HasSetupDataId(File& file, const OffsetTable& table) {
  std::uint8_t id[kSetupDataIdSize];
  ReadRecord(file, table.OffsetSetupData, id, sizeof id);
  return std::memcmp(id, kSetupDataId, sizeof id) == 0;
}

bool ReadSetupHeader(File& file, SetupHeader& header) {
  try {
    HeapBlockReader reader;
    reader->InitBlockReader(file);
    ReadSetupRecord(*reader, header, kSetupHeaderStrings, kSetupHeaderFixedSize);
  } catch (const EZlibDataError&) {
    return false;
  }
  return true;
}

EngineCheck InflateEngine(File& package, const OffsetTable& table, File& destination,
                          std::uint32_t& adler) {
  // The field is a size: "no limit" is for callers that ask for it, never for a package.
  if (table.UncompressedSizeEngine < 0)
    return EngineCheck::NegativeSize;
  std::uint32_t decoded = 0;
  try {
    if (!DecompressStream(&package, table.CompressedSizeEngine, /*sourceIsFile=*/true, &destination,
                          table.UncompressedSizeEngine, /*destIsFile=*/true, decoded))
      return EngineCheck::LongerThanSize;
  } catch (const EZlibDataError&) {
    return EngineCheck::DamagedData;
  }
  adler = decoded;
  return decoded == table.AdlerEngine ? EngineCheck::Sound : EngineCheck::WrongAdler;
}

} // namespace setup
