// A file held in memory, for the fuzz targets: exact reads and writes, positions past the end
// allowed, as with a real file.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <vector>

namespace setup::test {

class MemoryFile final : public File {
public:
  explicit MemoryFile(std::vector<std::uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}

  std::int32_t Size() override { return static_cast<std::int32_t>(bytes_.size()); }
  std::int32_t Position() override { return position_; }
  void Seek(std::int32_t position) override;
  void ReadExact(void* buffer, std::uint32_t count) override;
  void WriteExact(const void* buffer, std::uint32_t count) override;
  void Close() override {}

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
  std::vector<std::uint8_t> bytes_;
  std::int32_t position_ = 0;
};

} // namespace setup::test
