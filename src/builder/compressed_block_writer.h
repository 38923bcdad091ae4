// Writers of the package's compressed data: plain zlib streams (the engine) and compressed
// blocks (messages, setup data), the exact inverse of the readers in compression/.
//
// Every header field can be overridden, so that tests can build damaged blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace setup {

using Bytes = std::vector<std::uint8_t>;

// One complete zlib stream (RFC 1950) of `data`, at `level` (0 to 9).
Bytes ZlibCompress(std::span<const std::uint8_t> data, int level = 9);

struct BlockOptions {
  bool stored = false; // write the data as it is, CompressedSize -1
  int level = 9;       // zlib level of a compressed block
  // Header fields as written; by default the true ones. HeaderCRC is computed over the fields
  // as written unless overridden too.
  std::optional<std::int32_t> compressedSize;
  std::optional<std::int32_t> uncompressedSize;
  std::optional<std::uint32_t> headerCRC;
};

// A block holding `content`: header, then the data in chunks of 4096 bytes, each preceded by its
// CRC-32. When the chunking's length is overridden (compressedSize, or uncompressedSize of a
// stored block), the chunks still follow the true data length.
Bytes EncodeCompressedBlock(std::span<const std::uint8_t> content,
                            const BlockOptions& options = {});

// Where chunk `index` of a block begins (its CRC), counted from the block's first byte.
std::size_t ChunkOffset(std::size_t index);

} // namespace setup
