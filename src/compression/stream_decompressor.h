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

// Stores up to `count` source bytes into `buffer` and returns how many; 0 ends the source.
using StreamReadProc = std::size_t (*)(void* buffer, std::size_t count, void* context);
// Takes `count` decoded bytes and returns how many it accepted; fewer ends the decoding (false).
using StreamWriteProc = std::size_t (*)(const void* buffer, std::size_t count, void* context);

// The core: pulls compressed bytes through `read`, pushes decoded bytes through `write`.
bool InflateStream(StreamReadProc read, StreamWriteProc write, void* context, std::uint32_t& adler);

// `source` is a File* when `sourceIsFile` (read from its current position), otherwise the
// address of the first source byte; likewise `destination`. `sourceLimit` must be 0 or more;
// `destinationLimit` 0 or more, or kNoDestinationLimit. Other limits throw EZlibDataError before
// anything is read.
bool DecompressStream(void* source, std::int32_t sourceLimit, bool sourceIsFile, void* destination,
                      std::int32_t destinationLimit, bool destIsFile, std::uint32_t& adler);

} // namespace setup
