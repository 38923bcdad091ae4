// The memory services on Windows: zlib's blocks from the global memory, each moveable and kept
// locked while in use, so its address stays valid; the loader's own buffers from the process
// heap.
#include "platform/system_memory.h"
#include "platform/win32/windows_api.h"

namespace setup {

void* SystemAllocate(MemoryKind kind, std::size_t bytes) noexcept {
  if (kind == MemoryKind::Heap)
    return HeapAlloc(GetProcessHeap(), 0, bytes);
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (handle == nullptr)
    return nullptr;
  void* block = GlobalLock(handle);
  if (block == nullptr)
    GlobalFree(handle);
  return block;
}

void SystemFree(MemoryKind kind, void* block) noexcept {
  if (kind == MemoryKind::Heap) {
    HeapFree(GetProcessHeap(), 0, block);
    return;
  }
  HGLOBAL handle = GlobalHandle(block);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

} // namespace setup
