// The one place where the loader meets zlib (inflate side only): stream records prepared with the
// loader's own memory callbacks, zlib's result codes turned into the loader's exceptions, and the
// exception classes for compressed data.
#pragma once

#include "errors/exception.h"

#include <zlib.h>

namespace setup {

// Never raised itself: the common base of the two below.
class EZlibError : public Exception {
protected:
  using Exception::Exception;
};

// Damaged compressed data, or a framing check of a compressed block that failed.
class EZlibDataError : public EZlibError {
public:
  EZlibDataError() noexcept : EZlibError("zlib: Compressed data is corrupted", kFailureZlibData) {}
};

// zlib returned a code the calling step does not expect: "zlib: Internal error. Code %d".
class EZlibInternalError : public EZlibError {
public:
  explicit EZlibInternalError(int code) noexcept;
};

// zlib's allocation callbacks: one block of items * size bytes per request (the product formed
// without truncation), null when the platform has none; ZlibFree ignores null.
voidpf ZlibAlloc(voidpf opaque, uInt items, uInt size);
void ZlibFree(voidpf opaque, voidpf address);

// Zeroes the whole record and installs ZlibAlloc and ZlibFree; `opaque` stays null.
void InitZStream(z_stream& stream) noexcept;

// Z_MEM_ERROR throws EOutOfMemory; every other code is returned for the caller to map.
int CheckZlibResult(int code);

// inflateInit_ against the interface version the loader is written for, with zlib's default
// 32 KB window. Throws EOutOfMemory or EZlibInternalError when zlib refuses.
void InflateInit(z_stream& stream);

} // namespace setup
