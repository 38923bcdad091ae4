// The tests' allocator behind the memory services: the C heap, with a count of the blocks that
// are live and a hook that can make chosen requests fail. Linked into the test programs in place
// of the shipped allocators, so the product code carries no test seams of its own.
#pragma once

#include "platform/memory.h"

#include <cstddef>

namespace setup::test {

// Called before every request; returning true makes that request fail. Null: nothing fails.
using MemoryFaultHook = bool (*)(MemoryKind kind, std::size_t bytes);
void SetMemoryFaultHook(MemoryFaultHook hook) noexcept;

// Blocks of `kind` taken and not yet freed. No zlib block live means every reader of a
// compressed block and every stream decoder has ended zlib's state.
int LiveBlocks(MemoryKind kind) noexcept;

} // namespace setup::test
