// A file held in memory, for the tests, the fuzz targets and the benchmarks: exact reads and
// writes, positions past the end allowed, as with a real file.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <vector>

namespace setup::test {

class MemoryFile final : public File {
public:
  // A file of its own bytes.
  explicit MemoryFile(std::vector<std::uint8_t> bytes = {})
      : own_(std::move(bytes)), bytes_(own_) {}
  // A file over bytes someone else holds, which must outlive it.
  explicit MemoryFile(std::vector<std::uint8_t>* shared) : bytes_(*shared) {}
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::int32_t Size() override { return static_cast<std::int32_t>(bytes_.size()); }
  std::int32_t Position() override { return position_; }
  void Seek(std::int32_t position) override;
  void ReadExact(void* buffer, std::uint32_t count) override;
  void WriteExact(const void* buffer, std::uint32_t count) override;
  void Close() override {}

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
  std::vector<std::uint8_t> own_;
  std::vector<std::uint8_t>& bytes_;
  std::int32_t position_ = 0;
};

} // namespace setup::test
