#include "compression/zlib_binding.h"

#include "platform/memory.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace setup {

EZlibInternalError::EZlibInternalError(int code) noexcept
    : EZlibError(std::string_view(), kFailureZlibInternal) {
  // Formatted without printf, whose C99 implementation would be the largest part of the C
  // library in the loader.
  constexpr std::string_view kPrefix = "zlib: Internal error. Code ";
  char text[48];
  std::memcpy(text, kPrefix.data(), kPrefix.size());
  char* end = std::to_chars(text + kPrefix.size(), text + sizeof text, code).ptr;
  SetText({text, static_cast<std::size_t>(end - text)});
}

voidpf ZlibAlloc(voidpf /*opaque*/, uInt items, uInt size) {
  // Formed in 64 bits, which hold the product of any two 32-bit factors, so that no request is
  // ever cut short; one the address space cannot hold fails like any other.
  std::uint64_t bytes = std::uint64_t{items} * std::uint64_t{size};
  if (bytes > SIZE_MAX)
    return nullptr;
  return AllocateMemory(MemoryKind::Zlib, static_cast<std::size_t>(bytes));
}

void ZlibFree(voidpf /*opaque*/, voidpf address) {
  FreeMemory(MemoryKind::Zlib, address);
}

void InitZStream(z_stream& stream) noexcept {
  std::memset(&stream, 0, sizeof stream);
  stream.zalloc = ZlibAlloc;
  stream.zfree = ZlibFree;
}

int CheckZlibResult(int code) {
  if (code == Z_MEM_ERROR)
    throw EOutOfMemory();
  return code;
}

void InflateInit(z_stream& stream) {
  // zlib accepts any version string with its own major digit and the same record size.
  constexpr const char* kInterfaceVersion = "1.1.3";
  int result = CheckZlibResult(inflateInit_(&stream, kInterfaceVersion, sizeof(z_stream)));
  if (result != Z_OK)
    throw EZlibInternalError(result);
}

} // namespace setup
