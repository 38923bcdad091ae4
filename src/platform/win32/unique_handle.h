// A kernel handle owned by one scope: closed when the owner goes, unless released first.
#pragma once

#include "platform/win32/windows_api.h"

namespace setup::win32 {

// Null and INVALID_HANDLE_VALUE both count as holding nothing, because Win32 functions differ in
// which of the two they return on failure; neither is ever passed to CloseHandle. Copying is
// deleted, since two owners would close the same handle twice.
class UniqueHandle {
public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // Without this test a self-move would close the handle and leave null.
    if (this != &other) {
      Reset();
      handle_ = other.Release();
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  HANDLE Get() const noexcept { return handle_; }
  bool Valid() const noexcept { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() noexcept {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void Reset() noexcept {
    if (Valid())
      CloseHandle(handle_);
    handle_ = nullptr;
  }

private:
  HANDLE handle_ = nullptr;
};

} // namespace setup::win32
