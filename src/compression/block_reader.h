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
// Protocol: InitBlockReader once, ReadBlock any number of times, DoneBlockReader exactly once
// whenever InitBlockReader returned normally (ScopedBlockReader does this for its scope). After
// a ReadBlock throws, the reader may only be finished.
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

// The reader's record: fixed size, allocates nothing beyond zlib's own state.
struct BlockReader {
  File* file;                      // used, not owned
  std::int32_t Remaining;          // chunk data bytes not yet read from the file
  std::uint8_t chunk[kChunkSize];  // the current chunk's data
  std::uint8_t window[kChunkSize]; // decoded bytes on their way to the caller
  std::uint16_t OutPos;            // window bytes already handed to callers
  z_stream stream;                 // next_in/avail_in: chunk; next_out/avail_out: window
  bool Compressed;                 // the data is a zlib stream
  bool StreamEnded;                // inflate has returned Z_STREAM_END
};

// Prepares `reader` for the block at the file's current position; on return the file stands
// behind the 12 header bytes. Clears the whole record first, so a record can be used again.
void InitBlockReader(File& file, BlockReader& reader);

// Stores exactly `count` decoded bytes into `buffer`, continuing where the last request ended.
// A request for more than the block holds throws EZlibDataError.
void ReadBlock(BlockReader& reader, void* buffer, std::size_t count);

// Finishes the reader: ends zlib's state of a compressed block, ignoring the result.
void DoneBlockReader(BlockReader& reader) noexcept;

// A reader record taken from the heap, finished (if it was initialised) and released however
// the scope ends.
class ScopedBlockReader {
public:
  ScopedBlockReader(); // throws EOutOfMemory
  ~ScopedBlockReader() { Done(); }
  ScopedBlockReader(const ScopedBlockReader&) = delete;
  ScopedBlockReader& operator=(const ScopedBlockReader&) = delete;

  // Initialises the record for the block at the file's current position, finishing it first if
  // it is still open.
  void Init(File& file);
  void Read(void* buffer, std::size_t count) { ReadBlock(Record(), buffer, count); }
  // Finishes the record if it is open; afterwards it can be initialised again.
  void Done() noexcept;

  bool IsOpen() const noexcept { return open_; }

private:
  BlockReader& Record() noexcept { return *reinterpret_cast<BlockReader*>(memory_.Data()); }

  HeapBlock memory_;
  bool open_ = false;
};

// Number of live initialised readers; for tests that prove every reader is finished.
int OpenBlockReaderCount() noexcept;

} // namespace setup
