// Process-wide memory services: heap blocks for the loader's buffers, and the blocks zlib asks
// for through its allocation callbacks. Failure is a null result here; callers decide what it
// means (usually EOutOfMemory, see HeapBlock).
//
// The program picks the allocator behind them when it is linked: the system's global memory and
// heap on Windows, the C heap for the host tools, the tests' own allocator for the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace setup {

enum class MemoryKind : std::uint8_t {
  Heap, // the loader's own buffers
  Zlib, // zlib's state and window
};

// One block of `bytes` bytes, or null. The block stays valid until freed.
void* AllocateMemory(MemoryKind kind, std::size_t bytes) noexcept;
// Frees a block of AllocateMemory; null is ignored.
void FreeMemory(MemoryKind kind, void* block) noexcept;

// A heap block owned by one scope. Allocate() throws EOutOfMemory when the heap has no room.
class HeapBlock {
public:
  HeapBlock() noexcept = default;
  static HeapBlock Allocate(std::size_t bytes);
  HeapBlock(HeapBlock&& other) noexcept;
  HeapBlock& operator=(HeapBlock&& other) noexcept;
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  ~HeapBlock() { Reset(); }

  std::uint8_t* Data() const noexcept { return data_; }
  std::size_t Size() const noexcept { return size_; }
  explicit operator bool() const noexcept { return data_ != nullptr; }
  void Reset() noexcept;
  // Gives up ownership: the caller frees the block with FreeMemory(MemoryKind::Heap, ...).
  std::uint8_t* Release() noexcept;

private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

} // namespace setup
