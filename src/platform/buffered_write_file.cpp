#include "platform/buffered_write_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace setup {

BufferedWriteFile::BufferedWriteFile(std::unique_ptr<File> file)
    : file_(std::move(file)), buffer_(HeapBlock::Allocate(kWriteBufferSize)) {}

BufferedWriteFile::~BufferedWriteFile() {
  try {
    Flush();
  } catch (...) {
    // Best effort: a caller that wants to know closes the file first.
  }
}

std::int32_t BufferedWriteFile::Size() {
  Flush();
  return file_->Size();
}

std::int32_t BufferedWriteFile::Position() {
  return file_->Position() + static_cast<std::int32_t>(held_);
}

void BufferedWriteFile::Seek(std::int32_t position) {
  Flush();
  file_->Seek(position);
}

void BufferedWriteFile::ReadExact(void* buffer, std::uint32_t count) {
  Flush();
  file_->ReadExact(buffer, count);
}

void BufferedWriteFile::WriteExact(const void* buffer, std::uint32_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    if (held_ == 0 && count >= kWriteBufferSize) {
      // Whole pieces need no copy.
      auto whole = static_cast<std::uint32_t>(count - count % kWriteBufferSize);
      file_->WriteExact(bytes, whole);
      bytes += whole;
      count -= whole;
      continue;
    }
    std::size_t taken = std::min<std::size_t>(count, kWriteBufferSize - held_);
    std::memcpy(buffer_.Data() + held_, bytes, taken);
    held_ += taken;
    bytes += taken;
    count -= static_cast<std::uint32_t>(taken);
    if (held_ == kWriteBufferSize)
      Flush();
  }
}

void BufferedWriteFile::Close() {
  try {
    Flush();
  } catch (...) {
    try {
      file_->Close();
    } catch (...) {
      // The write's failure is the one to report.
    }
    throw;
  }
  file_->Close();
}

void BufferedWriteFile::Flush() {
  // Whatever the write's outcome, these bytes are not offered twice.
  std::size_t count = std::exchange(held_, 0);
  if (count > 0)
    file_->WriteExact(buffer_.Data(), static_cast<std::uint32_t>(count));
}

} // namespace setup
