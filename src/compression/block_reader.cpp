#include "compression/block_reader.h"
#include "errors/byte_order.h"

#include "compression/crc32.h"
#include "compression/zlib_binding.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace setup {

namespace {

// True when `needed` more bytes lie between the file's position and its end.
bool FileHolds(File& file, std::int64_t needed) {
  std::int64_t position = file.Position();
  return position + needed <= std::int64_t{file.Size()};
}

} // namespace

std::size_t BlockReader::AvailableBytes() const noexcept {
  return static_cast<std::size_t>(stream_.next_out - window_) - outPos_;
}

void BlockReader::Refill() {
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(remaining_), kChunkSize);
  if (!FileHolds(*file_, 4 + static_cast<std::int64_t>(n)))
    throw EZlibDataError();
  std::uint8_t crcBytes[4];
  file_->ReadExact(crcBytes, 4);
  file_->ReadExact(chunk_, static_cast<std::uint32_t>(n));
  remaining_ -= static_cast<std::int32_t>(n);
  stream_.next_in = chunk_;
  stream_.avail_in = static_cast<uInt>(n);
  if (GetCRC32(chunk_, n) != LoadLE32(crcBytes))
    throw EZlibDataError();
}

void BlockReader::Inflate(bool inputExhausted) {
  int result = CheckZlibResult(inflate(&stream_, inputExhausted ? Z_FINISH : Z_NO_FLUSH));
  switch (result) {
  case Z_OK:
    break;
  case Z_STREAM_END:
    streamEnded_ = true;
    break;
  case Z_DATA_ERROR:
    throw EZlibDataError();
  default:
    throw EZlibInternalError(result);
  }
}

void BlockReader::CopyStored(bool inputExhausted) {
  if (inputExhausted)
    throw EZlibDataError(); // more was asked for than the block holds
  std::size_t n = std::min(stream_.avail_out, stream_.avail_in);
  std::memcpy(stream_.next_out, stream_.next_in, n);
  stream_.next_out += n;
  stream_.next_in += n;
  stream_.avail_out -= static_cast<uInt>(n);
  stream_.avail_in -= static_cast<uInt>(n);
}

void BlockReader::InitBlockReader(File& file) {
  DoneBlockReader();
  file_ = &file;
  remaining_ = 0;
  std::memset(chunk_, 0, sizeof chunk_);
  std::memset(window_, 0, sizeof window_);
  outPos_ = 0;
  InitZStream(stream_);
  compressed_ = false;
  streamEnded_ = false;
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
  compressed_ = compressedSize != kStoredBlock;
  remaining_ = compressed_ ? compressedSize : uncompressedSize;

  if (compressed_)
    InflateInit(stream_);
  stream_.next_out = window_;
  stream_.avail_out = kChunkSize;
  open_ = true;
}

void BlockReader::ReadBlock(void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  bool inputExhausted = false;
  while (count > 0) {
    // Refill, even when the window already holds enough for this request.
    if (stream_.avail_in == 0) {
      if (remaining_ == 0)
        inputExhausted = true;
      else
        Refill();
    }

    // Produce, only when the window has room and not enough for the request.
    if (stream_.avail_out > 0 && AvailableBytes() < count) {
      if (streamEnded_)
        throw EZlibDataError(); // more was asked for than the block holds
      if (compressed_)
        Inflate(inputExhausted);
      else
        CopyStored(inputExhausted);
    }

    // Deliver; the window is recycled only once every byte of it has been handed over.
    if (std::size_t available = AvailableBytes(); available > 0) {
      std::size_t n = std::min(available, count);
      std::memcpy(out, window_ + outPos_, n);
      count -= n;
      out += n;
      outPos_ = static_cast<std::uint16_t>(outPos_ + n);
      if (outPos_ == kChunkSize) {
        stream_.next_out = window_;
        stream_.avail_out = kChunkSize;
        outPos_ = 0;
      }
    }
  }
}

void BlockReader::DoneBlockReader() noexcept {
  if (!open_)
    return;
  open_ = false;
  if (compressed_)
    inflateEnd(&stream_); // the result is of no use here
}

HeapBlockReader::HeapBlockReader()
    : memory_(HeapBlock::Allocate(sizeof(BlockReader))),
      reader_(new (memory_.Data()) BlockReader()) {}

} // namespace setup
