// Reader of the package's compressed blocks.
//
// A block on disk: HeaderCRC (CRC-32 of the next 8 bytes), CompressedSize (-1: stored), and
// UncompressedSize, all 32-bit little-endian, then the data in chunks of up to 4096 bytes, each
// preceded by the CRC-32 of its bytes. The data of a compressed block is one zlib stream; that
// of a stored block is the content itself.
//
// The reader takes its chunks from wherever the file stands, so nothing else may move the file
// between calls. It verifies every CRC before the bytes behind it are used, and checks the file
// is long enough before every read. Every framing fault and damaged zlib data throws
// EZlibDataError; I/O failures throw EInOutError; unexpected zlib codes EZlibInternalError.
//
// Protocol: InitBlockReader, ReadBlock any number of times, DoneBlockReader. The reader finishes
// itself when it is initialised again and when it is destroyed, so one reader can serve several
// passes over a block. After a ReadBlock throws, the reader may only be finished.
#pragma once

#include "platform/memory.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <zlib.h>

namespace setup {

inline constexpr std::size_t kChunkSize = 4096;     // data bytes in every chunk but the last
inline constexpr std::size_t kBlockHeaderSize = 12; // HeaderCRC, CompressedSize, UncompressedSize
inline constexpr std::int32_t kStoredBlock = -1;    // CompressedSize of a stored block

// The bytes a block takes in the file, its header included, by its header's sizes: the data
// (CompressedSize counts the zlib stream alone; a stored block's data is UncompressedSize bytes)
// and a CRC-32 before each chunk of up to kChunkSize of them. -1 where that data size is
// negative. For readers that step over a block without reading it.
constexpr std::int64_t BlockSizeInFile(std::int32_t compressedSize, std::int32_t uncompressedSize) {
  std::int64_t data = compressedSize == kStoredBlock ? uncompressedSize : compressedSize;
  if (data < 0)
    return -1;
  std::int64_t chunks = (data + std::int64_t{kChunkSize} - 1) / std::int64_t{kChunkSize};
  return std::int64_t{kBlockHeaderSize} + data + 4 * chunks;
}

// One reader of fixed size with its two buffers inside; it allocates nothing beyond zlib's own
// state. Large (over 8 KiB): the loader keeps it on the heap (HeapBlockReader).
class BlockReader {
public:
  BlockReader() noexcept = default;
  ~BlockReader() { DoneBlockReader(); }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Prepares the reader for the block at the file's current position; on return the file stands
  // behind the 12 header bytes. Finishes the reader if it is open, then resets every member.
  void InitBlockReader(File& file);

  // Stores exactly `count` decoded bytes into `buffer`, continuing where the last request ended.
  // A request for more than the block holds throws EZlibDataError.
  void ReadBlock(void* buffer, std::size_t count);

  // Finishes the reader if it is open: ends zlib's state of a compressed block, ignoring the
  // result. Afterwards the reader can be initialised again.
  void DoneBlockReader() noexcept;

  bool IsOpen() const noexcept { return open_; }

private:
  void Refill();
  void Inflate(bool inputExhausted);
  void CopyStored(bool inputExhausted);
  std::size_t AvailableBytes() const noexcept;

  File* file_ = nullptr;              // used, not owned
  std::int32_t remaining_ = 0;        // chunk data bytes not yet read from the file
  std::uint8_t chunk_[kChunkSize]{};  // the current chunk's data
  std::uint8_t window_[kChunkSize]{}; // decoded bytes on their way to the caller
  std::uint16_t outPos_ = 0;          // window bytes already handed to callers
  z_stream stream_{};                 // next_in/avail_in: chunk_; next_out/avail_out: window_
  bool compressed_ = false;           // the data is a zlib stream
  bool streamEnded_ = false;          // inflate has returned Z_STREAM_END
  bool open_ = false;                 // initialised and not yet finished
};

// A block reader taken from the heap (EOutOfMemory when there is no room), finished and released
// however the scope ends.
class HeapBlockReader {
public:
  HeapBlockReader();
  ~HeapBlockReader() { reader_->~BlockReader(); }
  HeapBlockReader(const HeapBlockReader&) = delete;
  HeapBlockReader& operator=(const HeapBlockReader&) = delete;

  BlockReader& operator*() const noexcept { return *reader_; }
  BlockReader* operator->() const noexcept { return reader_; }

private:
  HeapBlock memory_;
  BlockReader* reader_;
};

} // namespace setup
