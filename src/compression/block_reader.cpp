#include "compression/block_reader.h"
#include "errors/byte_order.h"

#include "compression/crc32.h"
#include "compression/zlib_binding.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace setup {

static_assert(std::is_trivially_destructible_v<BlockReader>,
              "the record is cleared with memset and lives in a plain heap block");

namespace {

int openReaders = 0;

// True when `needed` more bytes lie between the file's position and its end.
bool FileHolds(File& file, std::int64_t needed) {
  std::int64_t position = file.Position();
  return position + needed <= std::int64_t{file.Size()};
}

// Decoded bytes in the window that no caller has taken yet.
std::size_t AvailableBytes(const BlockReader& reader) noexcept {
  return static_cast<std::size_t>(reader.stream.next_out - reader.window) - reader.OutPos;
}

void Refill(BlockReader& reader) {
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(reader.Remaining), kChunkSize);
  if (!FileHolds(*reader.file, 4 + static_cast<std::int64_t>(n)))
    throw EZlibDataError();
  std::uint8_t crcBytes[4];
  reader.file->ReadExact(crcBytes, 4);
  reader.file->ReadExact(reader.chunk, static_cast<std::uint32_t>(n));
  reader.Remaining -= static_cast<std::int32_t>(n);
  reader.stream.next_in = reader.chunk;
  reader.stream.avail_in = static_cast<uInt>(n);
  if (GetCRC32(reader.chunk, n) != LoadLE32(crcBytes))
    throw EZlibDataError();
}

void Inflate(BlockReader& reader, bool inputExhausted) {
  int result = CheckZlibResult(inflate(&reader.stream, inputExhausted ? Z_FINISH : Z_NO_FLUSH));
  switch (result) {
  case Z_OK:
    break;
  case Z_STREAM_END:
    reader.StreamEnded = true;
    break;
  case Z_DATA_ERROR:
    throw EZlibDataError();
  default:
    throw EZlibInternalError(result);
  }
}

void CopyStored(BlockReader& reader, bool inputExhausted) {
  if (inputExhausted)
    throw EZlibDataError(); // more was asked for than the block holds
  z_stream& s = reader.stream;
  std::size_t n = std::min(s.avail_out, s.avail_in);
  std::memcpy(s.next_out, s.next_in, n);
  s.next_out += n;
  s.next_in += n;
  s.avail_out -= static_cast<uInt>(n);
  s.avail_in -= static_cast<uInt>(n);
}

} // namespace

void InitBlockReader(File& file, BlockReader& reader) {
  std::memset(&reader, 0, sizeof reader);
  reader.file = &file;
  if (!FileHolds(file, kBlockHeaderSize))
    throw EZlibDataError();

  std::uint8_t header[kBlockHeaderSize];
  file.ReadExact(header, 4);
  file.ReadExact(header + 4, 8);
  if (GetCRC32(header + 4, 8) != LoadLE32(header))
    throw EZlibDataError();

  auto compressedSize = static_cast<std::int32_t>(LoadLE32(header + 4));
  auto uncompressedSize = static_cast<std::int32_t>(LoadLE32(header + 8));
  // No writer produces these; refusing them keeps every chunk length within 0..4096.
  if (compressedSize < kStoredBlock || (compressedSize == kStoredBlock && uncompressedSize < 0))
    throw EZlibDataError();
  reader.Compressed = compressedSize != kStoredBlock;
  reader.Remaining = reader.Compressed ? compressedSize : uncompressedSize;

  InitZStream(reader.stream);
  if (reader.Compressed)
    InflateInit(reader.stream);
  reader.stream.next_out = reader.window;
  reader.stream.avail_out = kChunkSize;
}

void ReadBlock(BlockReader& reader, void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  bool inputExhausted = false;
  while (count > 0) {
    // Refill, even when the window already holds enough for this request.
    if (reader.stream.avail_in == 0) {
      if (reader.Remaining == 0)
        inputExhausted = true;
      else
        Refill(reader);
    }

    // Produce, only when the window has room and not enough for the request.
    if (reader.stream.avail_out > 0 && AvailableBytes(reader) < count) {
      if (reader.StreamEnded)
        throw EZlibDataError(); // more was asked for than the block holds
      if (reader.Compressed)
        Inflate(reader, inputExhausted);
      else
        CopyStored(reader, inputExhausted);
    }

    // Deliver; the window is recycled only once every byte of it has been handed over.
    if (std::size_t available = AvailableBytes(reader); available > 0) {
      std::size_t n = std::min(available, count);
      std::memcpy(out, reader.window + reader.OutPos, n);
      count -= n;
      out += n;
      reader.OutPos = static_cast<std::uint16_t>(reader.OutPos + n);
      if (reader.OutPos == kChunkSize) {
        reader.stream.next_out = reader.window;
        reader.stream.avail_out = kChunkSize;
        reader.OutPos = 0;
      }
    }
  }
}

void DoneBlockReader(BlockReader& reader) noexcept {
  if (reader.Compressed)
    inflateEnd(&reader.stream); // the result is of no use here
}

ScopedBlockReader::ScopedBlockReader() : memory_(HeapBlock::Allocate(sizeof(BlockReader))) {}

void ScopedBlockReader::Init(File& file) {
  Done();
  InitBlockReader(file, Record());
  open_ = true;
  ++openReaders;
}

void ScopedBlockReader::Done() noexcept {
  if (!open_)
    return;
  DoneBlockReader(Record());
  open_ = false;
  --openReaders;
}

int OpenBlockReaderCount() noexcept {
  return openReaders;
}

} // namespace setup
