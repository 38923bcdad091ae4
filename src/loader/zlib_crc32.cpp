// zlib's crc32, defined by the loader over its own CRC-32 so that the linker takes this one and
// leaves out zlib's crc32.o (its slicing tables, 8 to 13 KB). inflate refers to crc32 only for
// gzip streams, which the loader never opens (it inflates zlib and raw streams); the definition
// is zlib's all the same: the CRC of `buf` continued from `crc`, 0 for a null buffer.
#include "compression/crc32.h"

#include <zlib.h>

extern "C" uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
  return setup::ContinueCRC32(static_cast<std::uint32_t>(crc), buf, len);
}
