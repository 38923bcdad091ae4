// The parts of the memory services that are the same on every platform: the calls into the
// allocator and the owning HeapBlock. The program's allocator supplies SystemAllocate and
// SystemFree.
#include "errors/exception.h"
#include "platform/memory.h"
#include "platform/system_memory.h"

#include <utility>

namespace setup {

void* AllocateMemory(MemoryKind kind, std::size_t bytes) noexcept {
  return SystemAllocate(kind, bytes);
}

void FreeMemory(MemoryKind kind, void* block) noexcept {
  if (block != nullptr)
    SystemFree(kind, block);
}

HeapBlock HeapBlock::Allocate(std::size_t bytes) {
  HeapBlock block;
  // A zero-byte request still yields a distinct block, so that "allocated" stays testable.
  block.data_ = static_cast<std::uint8_t*>(AllocateMemory(MemoryKind::Heap, bytes ? bytes : 1));
  if (block.data_ == nullptr)
    throw EOutOfMemory();
  block.size_ = bytes;
  return block;
}

HeapBlock::HeapBlock(HeapBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

HeapBlock& HeapBlock::operator=(HeapBlock&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

std::uint8_t* HeapBlock::Release() noexcept {
  size_ = 0;
  return std::exchange(data_, nullptr);
}

void HeapBlock::Reset() noexcept {
  FreeMemory(MemoryKind::Heap, std::exchange(data_, nullptr));
  size_ = 0;
}

} // namespace setup
