// The allocator behind AllocateMemory and FreeMemory. Internal to the memory services; every
// program links exactly one implementation (c_heap_memory, win32/global_memory, the tests').
#pragma once

#include "platform/memory.h"

namespace setup {

void* SystemAllocate(MemoryKind kind, std::size_t bytes) noexcept;
void SystemFree(MemoryKind kind, void* block) noexcept;

} // namespace setup
