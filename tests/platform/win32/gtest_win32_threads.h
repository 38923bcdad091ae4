// GoogleTest's Notification built on a Win32 event. This MinGW toolchain's C++ library has no
// std::mutex (its threads are Win32 threads), which GoogleTest's own Notification needs; it
// takes this one instead when it is declared before GoogleTest's headers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
  Notification() : event_(CreateEventW(nullptr, /*manualReset=*/TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
  HANDLE event_;
};

} // namespace testing::internal
