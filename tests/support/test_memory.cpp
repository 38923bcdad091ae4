// The memory services' allocator for the test programs: see test_memory.h.
#include "test_memory.h"

#include "platform/system_memory.h"

#include <cstdlib>

namespace setup {

namespace {
test::MemoryFaultHook faultHook = nullptr;
int live[2] = {0, 0}; // by MemoryKind

int& LiveCount(MemoryKind kind) noexcept {
  return live[kind == MemoryKind::Heap ? 0 : 1];
}
} // namespace

void* SystemAllocate(MemoryKind kind, std::size_t bytes) noexcept {
  // The hook is asked before anything is taken or counted, so a refused request leaves the live
  // count as it was.
  if (faultHook != nullptr && faultHook(kind, bytes))
    return nullptr;
  void* block = std::malloc(bytes);
  if (block != nullptr)
    ++LiveCount(kind);
  return block;
}

void SystemFree(MemoryKind kind, void* block) noexcept {
  // The count falls on each call, so a block must come back once, with the kind it was taken as.
  --LiveCount(kind);
  std::free(block);
}

void test::SetMemoryFaultHook(MemoryFaultHook hook) noexcept {
  faultHook = hook;
}

int test::LiveBlocks(MemoryKind kind) noexcept {
  return LiveCount(kind);
}

} // namespace setup
