// Process-wide memory services: heap blocks for the loader's buffers, and the blocks zlib asks
// for through its allocation callbacks. Failure is a null result here; callers decide what it
// means (usually EOutOfMemory, see HeapBlock).
//
// The build picks the implementation: the system's global memory on Windows, the C heap
// elsewhere. Tests can install a MemoryFaultHook to make chosen requests fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace setup {

enum class MemoryKind : std::uint8_t {
  Heap, // the loader's own buffers
  Zlib, // zlib's state and window
};

// Called before every request; returning true makes that request fail. Null: nothing fails.
using MemoryFaultHook = bool (*)(MemoryKind kind, std::size_t bytes);
void SetMemoryFaultHook(MemoryFaultHook hook) noexcept;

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

private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

} // namespace setup
