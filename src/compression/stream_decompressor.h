// Decoder of one plain zlib stream (RFC 1950) from a source to a destination, each a file or
// memory, each with a byte limit, computing the Adler-32 of everything written.
//
// Outcomes: true when the whole stream was decoded and written (`adler` set); false when the
// output would exceed the destination limit (the bytes up to the limit are written, `adler` is
// untouched); otherwise an exception: EZlibDataError for damaged data and for limits no package
// can hold, EZlibInternalError for unexpected zlib codes (a stream cut short by the source limit
// gives code -5), EOutOfMemory, EInOutError from the files. Buffers and zlib state are released
// on every path.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace setup {

inline constexpr std::size_t kStreamBufferSize = 32000;
inline constexpr std::int32_t kNoDestinationLimit = -1;

// Where the compressed bytes come from: a file from its current position, or a memory range;
// either way no more than the limit given.
class StreamSource {
public:
  StreamSource(File& file, std::int32_t limit) noexcept : file_(&file), remaining_(limit) {}
  StreamSource(const std::uint8_t* memory, std::int32_t limit) noexcept
      : memory_(memory), remaining_(limit) {}

  // Stores up to `count` bytes into `buffer` and returns how many; 0 once the source has ended.
  std::size_t Read(std::uint8_t* buffer, std::size_t count);

private:
  File* file_ = nullptr;                 // set: read from this file
  const std::uint8_t* memory_ = nullptr; // otherwise: the next byte of the range
  std::int32_t remaining_;               // 0 or more
};

// Where the decoded bytes go: a file at its current position, or a memory range; either way no
// more than the limit given, or without limit (kNoDestinationLimit).
class StreamSink {
public:
  StreamSink(File& file, std::int32_t limit) noexcept : file_(&file), remaining_(limit) {}
  StreamSink(std::uint8_t* memory, std::int32_t limit) noexcept
      : memory_(memory), remaining_(limit) {}

  // Takes up to `count` bytes and returns how many it took; fewer means the limit is reached.
  std::size_t Write(const std::uint8_t* buffer, std::size_t count);

private:
  File* file_ = nullptr;
  std::uint8_t* memory_ = nullptr;
  std::int32_t remaining_; // 0 or more, or kNoDestinationLimit
};

// The core: decodes the stream from `source` into `sink`.
bool InflateStream(StreamSource& source, StreamSink& sink, std::uint32_t& adler);

// `source` is a File* when `sourceIsFile` (read from its current position), otherwise the
// address of the first source byte; likewise `destination`. `sourceLimit` must be 0 or more;
// `destinationLimit` 0 or more, or kNoDestinationLimit. Other limits throw EZlibDataError before
// anything is read. The two addresses are given their types here and nowhere below.
bool DecompressStream(void* source, std::int32_t sourceLimit, bool sourceIsFile, void* destination,
                      std::int32_t destinationLimit, bool destIsFile, std::uint32_t& adler);

} // namespace setup
