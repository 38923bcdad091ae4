// The checks by which the loader accepts a package before it trusts any part of it, read through
// the platform's File, so that the loader makes them on its own file and pkgtool makes the very
// same ones on a package's bytes. In the loader's order:
//   1. ReadMarker, then CheckMarker: the marker at 0x30 and where it puts the offset table;
//   2. ReadOffsetTable, then CheckOffsetTable: its identifier and TotalSize;
//   3. the messages file: ReadMessagesFile (messages/setup_messages.h, the layer above);
//   4. HasSetupDataId, then ReadSetupHeader: the setup data;
//   5. InflateEngine: the engine's stream, checked as it is written out.
// Each check answers what it found and raises nothing of its own: the loader turns any answer
// but the sound one into its corrupt error, pkgtool into words for the packager. Reads fail as
// File's do (EInOutError), allocations as the memory services' do; both pass through.
//
// Not checked here, as the loader does not check them: the payload's offset, which the loader
// only passes on to the engine, and how far CompressedSizeEngine reaches beyond the stream's end.
#pragma once

#include "package/package_format.h"
#include "package/setup_header.h"
#include "platform/platform.h"

#include <cstdint>

namespace setup {

enum class MarkerCheck : std::uint8_t {
  Sound,
  WrongId,          // not "Tolm": no package behind this program
  WrongComplement,  // NotOffsetTableOffset is not the complement of OffsetTableOffset
  TableOutsideFile, // the offset table does not lie wholly inside the file
};

enum class OffsetTableCheck : std::uint8_t {
  Sound,
  WrongId,      // not OffsetTableId
  FileTooShort, // the file is shorter than TotalSize
};

enum class EngineCheck : std::uint8_t {
  Sound,
  NegativeSize,   // UncompressedSizeEngine below 0: no size at all
  DamagedData,    // zlib finds the stream damaged, or CompressedSizeEngine is below 0
  LongerThanSize, // it decodes to more than UncompressedSizeEngine bytes
  WrongAdler,     // the bytes decoded are not those AdlerEngine names
};

// Reads the 12 marker bytes at kMarkerOffset of `file`.
PackageMarker ReadMarker(File& file);

// Judges `marker` in a file of `fileSize` bytes; a negative offset table position is outside.
MarkerCheck CheckMarker(const PackageMarker& marker, std::int32_t fileSize) noexcept;

// Reads the offset table where `marker`, sound, puts it.
OffsetTable ReadOffsetTable(File& file, const PackageMarker& marker);

// Judges `table` in a file of `fileSize` bytes.
OffsetTableCheck CheckOffsetTable(const OffsetTable& table, std::int32_t fileSize) noexcept;

inline bool IsValidMarker(const PackageMarker& marker, std::int32_t fileSize) noexcept {
  return CheckMarker(marker, fileSize) == MarkerCheck::Sound;
}
inline bool IsValidOffsetTable(const OffsetTable& table, std::int32_t fileSize) noexcept {
  return CheckOffsetTable(table, fileSize) == OffsetTableCheck::Sound;
}

// Reads the setup data's identifier at OffsetSetupData of `file`; true when it is kSetupDataId.
// Leaves the file behind the identifier, where the setup header's block begins.
bool HasSetupDataId(File& file, const OffsetTable& table);

// Reads the setup header record from the block where `file` stands into `header`; false when the
// block or the record is damaged (the fields read by then stay filled).
bool ReadSetupHeader(File& file, SetupHeader& header);

// Decodes the engine's stream from where `package` stands (OffsetEngine, put there by the
// caller) into `destination`, as far as UncompressedSizeEngine lets it, and judges it. `adler`
// is set to the Adler-32 of the decoded bytes when the whole stream was decoded. The bytes up to
// the failure are written whatever the answer; EZlibInternalError (a stream the file or
// CompressedSizeEngine cuts short among them) passes through like the files' errors.
EngineCheck InflateEngine(File& package, const OffsetTable& table, File& destination,
                          std::uint32_t& adler);

} // namespace setup
