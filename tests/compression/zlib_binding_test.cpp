// The zlib binding: allocation callbacks, result mapping.
#include "compression/zlib_binding.h"
#include "platform/memory.h"
#include "test_memory.h"

#include <gtest/gtest.h>
#include <vector>

namespace setup {
namespace {

// Tests the zlib binding through a memory fault hook that records the size of each zlib request
// and can make it fail. The fixture resets both globals and installs the hook before each test,
// then removes it afterwards. The tests cover direct allocations, a failing and a working inflate
// setup, and the mapping of result codes.
std::vector<std::size_t> zlibRequests;
bool failZlib = false;

// Returning true makes the request fail; other kinds of memory are neither recorded nor refused.
bool RecordRequest(MemoryKind kind, std::size_t bytes) {
  if (kind != MemoryKind::Zlib)
    return false;
  zlibRequests.push_back(bytes);
  return failZlib;
}

class ZlibBindingTest : public ::testing::Test {
protected:
  void SetUp() override {
    zlibRequests.clear();
    failZlib = false;
    test::SetMemoryFaultHook(RecordRequest);
  }
  void TearDown() override { test::SetMemoryFaultHook(nullptr); }
};

TEST_F(ZlibBindingTest, AllocRequestsItemsTimesSizeInOneBlock) {
  void* window = ZlibAlloc(nullptr, 1, 32768);
  void* tables = ZlibAlloc(nullptr, 4, 1440);
  void* large = ZlibAlloc(nullptr, 65536, 2); // not cut to 16 bits
  // Each request is the product of both arguments: 4 * 1440 gives 5760, and 65536 * 2 gives
  // 131072.
  EXPECT_EQ(zlibRequests, (std::vector<std::size_t>{32768, 5760, 131072}));
  ASSERT_NE(window, nullptr);
  ASSERT_NE(tables, nullptr);
  ASSERT_NE(large, nullptr);
  ZlibFree(nullptr, large);
  ZlibFree(nullptr, tables);
  ZlibFree(nullptr, window);
  ZlibFree(nullptr, nullptr); // ignored
}

TEST_F(ZlibBindingTest, FailedAllocIsNullAndInitRaisesOutOfMemory) {
  failZlib = true;
  EXPECT_EQ(ZlibAlloc(nullptr, 1, 16), nullptr);
  // Left uninitialised on purpose: InitZStream must set the fields that InflateInit relies on.
  z_stream stream;
  InitZStream(stream);
  EXPECT_EQ(stream.opaque, nullptr);
  EXPECT_THROW(InflateInit(stream), EOutOfMemory);
}

TEST_F(ZlibBindingTest, CheckZlibResultRaisesOnlyForMemErrors) {
  EXPECT_THROW(CheckZlibResult(Z_MEM_ERROR), EOutOfMemory);
  // Even error codes such as Z_DATA_ERROR come back unchanged, so callers must handle them.
  for (int code : {Z_OK, Z_STREAM_END, Z_NEED_DICT, Z_DATA_ERROR, Z_BUF_ERROR, Z_VERSION_ERROR})
    EXPECT_EQ(CheckZlibResult(code), code);
}

TEST_F(ZlibBindingTest, ZlibsStateComesFromTheMemoryServicesAndGoesBackAtItsEnd) {
  z_stream stream;
  InitZStream(stream);
  InflateInit(stream);
  EXPECT_FALSE(zlibRequests.empty());
  EXPECT_GT(test::LiveBlocks(MemoryKind::Zlib), 0);
  inflateEnd(&stream);
  EXPECT_EQ(test::LiveBlocks(MemoryKind::Zlib), 0);
}

} // namespace
} // namespace setup
