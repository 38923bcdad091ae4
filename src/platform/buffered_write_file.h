// A file written through a buffer: the bytes of any number of writes go to the file in whole
// pieces of kWriteBufferSize (64 KiB), each starting at a multiple of that size from where the
// writing began. A file system stores such pieces in whole pages; pieces of odd sizes (the
// engine decoder's 32000 bytes) make it fill pages in parts and take about twice as long, and
// longer again to close the file.
//
// Error contract: as for File (platform/platform.h), except that a write's failure may surface
// at a later write or at Close(), which writes what is held first. Reading, seeking and asking
// for the size write the held bytes first, so they see the file as written.
#pragma once

#include "platform/memory.h"
#include "platform/platform.h"

#include <cstddef>
#include <memory>

namespace setup {

inline constexpr std::size_t kWriteBufferSize = 65536;

class BufferedWriteFile final : public File {
public:
  // Takes `file` over; throws EOutOfMemory when the buffer cannot be had.
  explicit BufferedWriteFile(std::unique_ptr<File> file);
  // Writes what is held, ignoring failures, and closes the file if Close() was not called.
  ~BufferedWriteFile() override;

  std::int32_t Size() override;
  std::int32_t Position() override;
  void Seek(std::int32_t position) override;
  void ReadExact(void* buffer, std::uint32_t count) override;
  void WriteExact(const void* buffer, std::uint32_t count) override;
  // Writes what is held, then closes the file, which counts as closed even when either throws;
  // the first failure is the one thrown.
  void Close() override;
  std::optional<FileIdentity> Identity() override { return file_->Identity(); }

private:
  void Flush();

  std::unique_ptr<File> file_;
  HeapBlock buffer_;
  std::size_t held_ = 0; // bytes in buffer_ not yet written
};

} // namespace setup
