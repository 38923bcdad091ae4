// The platform's own allocator behind AllocateMemory and FreeMemory. Internal to the memory
// services; each platform's build supplies exactly one implementation.
#pragma once

#include "platform/memory.h"

namespace setup {

void* SystemAllocate(MemoryKind kind, std::size_t bytes) noexcept;
void SystemFree(MemoryKind kind, void* block) noexcept;

} // namespace setup
