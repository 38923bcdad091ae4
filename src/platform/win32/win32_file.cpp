#include "platform/win32/win32_file.h"

#include "errors/exception.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/wide_text.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace setup::win32 {

void ThrowIoError(DWORD code) {
  switch (code) {
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    throw EInOutError(kIoDiskFull);
  case ERROR_HANDLE_EOF:
    throw EInOutError(kIoReadBeyondEnd);
  default:
    // Codes below 100 are the system's own (2, 3, 4, 5, 15, 32, ...), and so are the rest.
    throw EInOutError(static_cast<std::int16_t>(std::min<DWORD>(code, SHRT_MAX)));
  }
}

void ThrowLastIoError() {
  ThrowIoError(GetLastError());
}

namespace {

class Win32File final : public File {
public:
  Win32File(UniqueHandle handle, win32::HeldPath path)
      : handle_(std::move(handle)), heldPath_(Narrow(path.path)),
        heldFolders_(std::move(path.folders)) {}

  std::int32_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.Get(), &size))
      ThrowLastIoError();
    // The package format counts in signed 32 bits; a larger file is as large as it can say.
    return static_cast<std::int32_t>(std::min<LONGLONG>(size.QuadPart, INT32_MAX));
  }

  std::int32_t Position() override {
    LARGE_INTEGER zero{}, position;
    if (!SetFilePointerEx(handle_.Get(), zero, &position, FILE_CURRENT))
      ThrowLastIoError();
    return static_cast<std::int32_t>(std::min<LONGLONG>(position.QuadPart, INT32_MAX));
  }

  void Seek(std::int32_t position) override {
    LARGE_INTEGER target;
    target.QuadPart = position;
    if (!SetFilePointerEx(handle_.Get(), target, nullptr, FILE_BEGIN))
      ThrowLastIoError();
  }

  void ReadExact(void* buffer, std::uint32_t count) override {
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
      DWORD got = 0;
      if (!ReadFile(handle_.Get(), out, count, &got, nullptr))
        ThrowLastIoError();
      if (got == 0)
        throw EInOutError(kIoReadBeyondEnd);
      out += got;
      count -= got;
    }
  }

  void WriteExact(const void* buffer, std::uint32_t count) override {
    DWORD written = 0;
    if (!WriteFile(handle_.Get(), buffer, count, &written, nullptr))
      ThrowLastIoError();
    if (written != count)
      throw EInOutError(kIoDiskFull);
  }

  void Close() override {
    HANDLE handle = handle_.Release();
    bool closed = handle == nullptr || CloseHandle(handle);
    heldFolders_.clear(); // the file is let go first, its path after it
    if (!closed)
      ThrowLastIoError();
  }

  std::optional<FileIdentity> Identity() override { return ReadFileIdentity(handle_.Get()); }
  std::string HeldPath() override { return handle_.Valid() ? heldPath_ : std::string(); }

private:
  UniqueHandle handle_;
  std::string heldPath_;
  std::vector<UniqueHandle> heldFolders_;
};

} // namespace

std::unique_ptr<File> MakeFile(UniqueHandle handle, HeldPath held) {
  return std::make_unique<Win32File>(std::move(handle), std::move(held));
}

UniqueHandle OpenForReading(const std::string& path) {
  UniqueHandle handle(CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  /*security=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  /*template=*/nullptr));
  if (!handle.Valid())
    ThrowLastIoError();
  return handle;
}

} // namespace setup::win32
