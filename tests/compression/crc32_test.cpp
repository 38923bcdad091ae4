// The loader's CRC-32 against zlib's, which is the standard one.
#include "compression/crc32.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <zlib.h>

namespace setup {
namespace {

// Checks the loader's CRC-32 functions against fixed values and zlib's crc32. ZlibCRC supplies the
// reference for a whole buffer, which the tests compare with one-call results and with results
// carried across a split. UpdateCRC32 works on the raw register, so its caller starts from
// 0xFFFFFFFF and inverts the end value, while ContinueCRC32 takes and returns finished values.
std::uint32_t ZlibCRC(const std::vector<std::uint8_t>& data) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
}

TEST(CRC32Test, EmptyBufferAndZeroLength) {
  EXPECT_EQ(GetCRC32(nullptr, 0), 0u);
  EXPECT_EQ(UpdateCRC32(0x12345678, nullptr, 0), 0x12345678u);
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(GetCRC32(check, sizeof check), 0xCBF43926u); // the standard check value
  EXPECT_EQ(ContinueCRC32(0x12345678, nullptr, 0), 0u);  // zlib's initial value
  EXPECT_EQ(ContinueCRC32(0x12345678, check, 0), 0x12345678u);
}

TEST(CRC32Test, AgreesWithZlibOnRandomInputsAndSplitPoints) {
  // The fixed seed gives every run the same bytes, so a failure can be repeated.
  std::mt19937 random(7);
  for (std::size_t size : {1u, 2u, 8u, 255u, 256u, 4095u, 4096u, 4097u, 65535u}) {
    std::vector<std::uint8_t> data(size);
    for (auto& b : data)
      b = static_cast<std::uint8_t>(random());
    SCOPED_TRACE(size);
    EXPECT_EQ(GetCRC32(data.data(), size), ZlibCRC(data));
    // At size 1 the first four splits are all 0, and a split at size leaves the second part empty.
    for (std::size_t split : {std::size_t{0}, size / 3, size / 2, size - 1, size}) {
      std::uint32_t crc = UpdateCRC32(0xFFFFFFFF, data.data(), split);
      crc = UpdateCRC32(crc, data.data() + split, size - split);
      EXPECT_EQ(crc ^ 0xFFFFFFFF, ZlibCRC(data)) << "split at " << split;
      // Continued as zlib's crc32 continues, which the loader's stands in for.
      std::uint32_t first = ContinueCRC32(ContinueCRC32(0, nullptr, 0), data.data(), split);
      EXPECT_EQ(first, crc32(0, data.data(), static_cast<uInt>(split)));
      EXPECT_EQ(ContinueCRC32(first, data.data() + split, size - split), ZlibCRC(data));
    }
  }
}

} // namespace
} // namespace setup
