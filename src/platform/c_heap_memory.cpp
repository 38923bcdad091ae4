// The memory services over the C heap, for builds that are not the shipped Windows program:
// one malloc block per request, null on failure.
#include "platform/system_memory.h"

#include <cstdlib>

namespace setup {

void* SystemAllocate(MemoryKind, std::size_t bytes) noexcept {
  return std::malloc(bytes);
}

void SystemFree(MemoryKind, void* block) noexcept {
  std::free(block);
}

} // namespace setup
