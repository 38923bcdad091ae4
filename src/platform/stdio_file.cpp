#include "platform/stdio_file.h"

#include "errors/exception.h"

#include <cerrno>
#include <climits>
#include <cstdio>

namespace setup {

namespace {

// The Windows error code of the failure an errno value stands for.
std::int16_t WindowsErrorCode(int error) noexcept {
  switch (error) {
  case ENOENT:
    return 2; // ERROR_FILE_NOT_FOUND
  case ENOTDIR:
  case ENAMETOOLONG:
    return 3; // ERROR_PATH_NOT_FOUND
  case EMFILE:
  case ENFILE:
    return 4; // ERROR_TOO_MANY_OPEN_FILES
  case EACCES:
  case EPERM:
  case EISDIR:
  case EROFS:
    return 5; // ERROR_ACCESS_DENIED
  case EINVAL:
    return 131; // ERROR_NEGATIVE_SEEK: the only invalid argument these calls can be given
  case ENOSPC:
    return kIoDiskFull; // the loader's own code, as for a write the system stored short
  default:
    return 29; // ERROR_WRITE_FAULT, for any failure without a closer Windows code
  }
}

[[noreturn]] void ThrowErrno() {
  throw EInOutError(WindowsErrorCode(errno));
}

class StdioFile final : public File {
public:
  explicit StdioFile(std::FILE* stream) : stream_(stream) {}
  ~StdioFile() override {
    if (stream_ != nullptr)
      std::fclose(stream_);
  }

  std::int32_t Size() override {
    long position = std::ftell(stream_);
    if (position < 0 || std::fseek(stream_, 0, SEEK_END) != 0)
      ThrowErrno();
    long size = std::ftell(stream_);
    if (size < 0 || std::fseek(stream_, position, SEEK_SET) != 0)
      ThrowErrno();
    return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
  }

  std::int32_t Position() override {
    long position = std::ftell(stream_);
    if (position < 0)
      ThrowErrno();
    return static_cast<std::int32_t>(position);
  }

  void Seek(std::int32_t position) override {
    if (position < 0) {
      errno = EINVAL;
      ThrowErrno();
    }
    if (std::fseek(stream_, position, SEEK_SET) != 0)
      ThrowErrno();
  }

  void ReadExact(void* buffer, std::uint32_t count) override {
    std::size_t got = std::fread(buffer, 1, count, stream_);
    if (got == count)
      return;
    if (std::ferror(stream_))
      ThrowErrno();
    throw EInOutError(kIoReadBeyondEnd);
  }

  void WriteExact(const void* buffer, std::uint32_t count) override {
    errno = 0; // so that a short write without an error of its own reads as a full disk
    if (std::fwrite(buffer, 1, count, stream_) != count) {
      if (errno != 0 && errno != ENOSPC)
        ThrowErrno();
      throw EInOutError(kIoDiskFull);
    }
  }

  void Close() override {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (stream != nullptr && std::fclose(stream) != 0)
      ThrowErrno();
  }

private:
  std::FILE* stream_;
};

} // namespace

std::unique_ptr<File> OpenStdioFile(const std::string& path, StdioMode mode) {
  errno = 0;
  std::FILE* stream = std::fopen(path.c_str(), mode == StdioMode::Read ? "rb" : "wb");
  if (stream == nullptr)
    ThrowErrno();
  return std::make_unique<StdioFile>(stream);
}

} // namespace setup
