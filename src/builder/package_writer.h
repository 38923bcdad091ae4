// Writer of a whole package: the loader stub with the marker patched into its DOS header, then
// the payload area, the engine's zlib stream, the messages block, the setup data identifier and
// setup data, and the offset table as the file's last 44 bytes.
#pragma once

#include "builder/compressed_block_writer.h"
#include "package/package_format.h"

#include <array>
#include <functional>
#include <optional>

namespace setup {

struct PackageParts {
  Bytes stub;          // the loader executable; at least 0x3C bytes
  Bytes payload;       // for the engine only
  Bytes engine;        // the setup engine's executable file, before compression
  Bytes messagesBlock; // a compressed block holding the messages file
  Bytes setupData;     // what follows the setup data identifier: the header's block, and more
};

struct PackageOverrides {
  std::optional<Bytes> engineStream; // written in place of the engine's compressed stream
  std::array<std::uint8_t, kSetupDataIdSize> setupDataId = std::to_array(kSetupDataId);
  // Adjusts the records after they were computed and before they are written.
  std::function<void(PackageMarker&, OffsetTable&)> adjust;
  Bytes trailing; // written behind the offset table, beyond TotalSize
};

struct BuiltPackage {
  Bytes bytes;
  PackageMarker marker;
  OffsetTable table;
};

// True when bytes 0x30 to 0x3B of `stub` are free for the marker: all zero, or a marker.
bool MarkerAreaFree(std::span<const std::uint8_t> stub);

BuiltPackage BuildPackage(const PackageParts& parts, const PackageOverrides& overrides = {});

} // namespace setup
