/*
 * Serves seeks and exact reads and writes from bytes in memory through one shared position, which
 * reads and writes advance. A refused seek or read throws before that position moves.
 */
#include "memory_file.h"

#include "errors/exception.h"

#include <cstring>

namespace setup::test {

void MemoryFile::Seek(std::int32_t position) {
  if (position < 0)
    throw EInOutError(131);
  position_ = position;
}

void MemoryFile::ReadExact(void* buffer, std::uint32_t count) {
  if (static_cast<std::uint64_t>(position_) + count > bytes_.size())
    throw EInOutError(kIoReadBeyondEnd);
  if (count > 0)
    std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += static_cast<std::int32_t>(count);
}

void MemoryFile::WriteExact(const void* buffer, std::uint32_t count) {
  std::size_t end = static_cast<std::size_t>(position_) + count;
  // Writing may start past the end: 2 bytes at position 10 grow a 4-byte file to 12.
  if (end > bytes_.size())
    bytes_.resize(end);
  if (count > 0)
    std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = static_cast<std::int32_t>(end);
}

} // namespace setup::test
