/*
 * Turns bytes into a bare zlib stream, or into a block of a header and checksummed chunks. A
 * compressed block is one continuous zlib stream cut at chunk boundaries, not a stream per chunk.
 * Size overrides change only the header.
 */
#include "builder/compressed_block_writer.h"

#include "compression/block_reader.h"
#include "compression/crc32.h"
#include "errors/byte_order.h"

#include <algorithm>
#include <stdexcept>
#include <zlib.h>

namespace setup {

Bytes ZlibCompress(std::span<const std::uint8_t> data, int level) {
  // Worst-case size going in; compress2 replaces it with the real length, to which the buffer is
  // then cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
    throw std::runtime_error("zlib could not compress the data");
  out.resize(size);
  return out;
}

Bytes EncodeCompressedBlock(std::span<const std::uint8_t> content, const BlockOptions& options) {
  Bytes data =
      options.stored ? Bytes(content.begin(), content.end()) : ZlibCompress(content, options.level);
  auto compressedSize = options.compressedSize.value_or(
      options.stored ? kStoredBlock : static_cast<std::int32_t>(data.size()));
  auto uncompressedSize =
      options.uncompressedSize.value_or(static_cast<std::int32_t>(content.size()));

  Bytes block(kBlockHeaderSize);
  StoreLE32(block.data() + 4, static_cast<std::uint32_t>(compressedSize));
  StoreLE32(block.data() + 8, static_cast<std::uint32_t>(uncompressedSize));
  // Must follow both sizes, since the CRC covers bytes 4 to 11 as they now stand.
  StoreLE32(block.data(), options.headerCRC.value_or(GetCRC32(block.data() + 4, 8)));

  // 5000 bytes of data give chunks of 4096 and 904; empty stored content gives a header alone.
  for (std::size_t at = 0; at < data.size(); at += kChunkSize) {
    std::size_t n = std::min(kChunkSize, data.size() - at);
    std::uint8_t crc[4];
    StoreLE32(crc, GetCRC32(data.data() + at, n));
    block.insert(block.end(), crc, crc + 4);
    block.insert(block.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return block;
}

// Holds because only the last chunk may be short: chunk 2 begins 8200 bytes behind the header.
std::size_t ChunkOffset(std::size_t index) {
  return kBlockHeaderSize + index * (4 + kChunkSize);
}

} // namespace setup
