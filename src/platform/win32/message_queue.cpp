#include "platform/win32/message_queue.h"

#include "platform/program_wait.h"
#include "platform/win32/system_library.h"

#include <algorithm>

namespace setup::win32 {

namespace {

class User32 {
public:
  // The functions, loading USER32 from the system folder when `load` is set; null when USER32 is
  // not loaded (and `load` is clear) or cannot be loaded.
  static const User32* Get(bool load) {
    static User32 functions;
    static bool resolved = false;
    if (resolved)
      return &functions;
    HMODULE module = GetModuleHandleW(L"user32.dll");
    if (module == nullptr && load)
      module = LoadSystemLibrary(L"user32.dll");
    if (module == nullptr || !functions.Resolve(module))
      return nullptr;
    resolved = true;
    return &functions;
  }

  decltype(&MessageBoxA) messageBox = nullptr;
  decltype(&MsgWaitForMultipleObjectsEx) msgWaitForMultipleObjectsEx = nullptr;
  decltype(&PeekMessageW) peekMessage = nullptr;
  decltype(&TranslateMessage) translateMessage = nullptr;
  decltype(&DispatchMessageW) dispatchMessage = nullptr;

  void Drain() const {
    MSG message;
    while (peekMessage(&message, /*window=*/nullptr, 0, 0, PM_REMOVE)) {
      translateMessage(&message);
      dispatchMessage(&message);
    }
  }

private:
  template <class Function> static bool Find(HMODULE module, const char* name, Function& out) {
    out = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return out != nullptr;
  }
  bool Resolve(HMODULE module) {
    return Find(module, "MessageBoxA", messageBox) &&
           Find(module, "MsgWaitForMultipleObjectsEx", msgWaitForMultipleObjectsEx) &&
           Find(module, "PeekMessageW", peekMessage) &&
           Find(module, "TranslateMessage", translateMessage) &&
           Find(module, "DispatchMessageW", dispatchMessage);
  }
};

constexpr DWORD kPollPauseMs = 50;

// One started process and this thread's queue (USER32's functions, or none when the thread has
// no queue to serve).
class ProcessWait final : public ProgramWaitSystem {
public:
  ProcessWait(HANDLE process, const User32* user32, WaitClock clock)
      : process_(process), user32_(user32), clock_(clock) {}

  WaitSeen WaitForEndOrMessage() override {
    if (user32_ == nullptr)
      return Seen(WaitForSingleObject(process_, INFINITE));
    // MWMO_INPUTAVAILABLE: messages that were already in the queue wake it too.
    return Seen(user32_->msgWaitForMultipleObjectsEx(1, &process_, INFINITE, QS_ALLINPUT,
                                                     MWMO_INPUTAVAILABLE));
  }

  WaitSeen WaitForEnd(unsigned milliseconds) override {
    return Seen(WaitForSingleObject(process_, milliseconds));
  }

  void PauseUnwatched(unsigned milliseconds) override { Sleep(milliseconds); }

  void ServeQueue() override {
    if (user32_ != nullptr)
      user32_->Drain();
  }

  std::optional<std::uint32_t> ExitCode() override {
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code))
      return std::nullopt;
    return code;
  }

  std::uint64_t Milliseconds() override { return clock_ != nullptr ? clock_() : GetTickCount64(); }

private:
  // Only the process's own signal is its end; WAIT_OBJECT_0 + 1 is a message.
  static WaitSeen Seen(DWORD result) {
    if (result == WAIT_OBJECT_0)
      return WaitSeen::Ended;
    return result == WAIT_FAILED ? WaitSeen::Failed : WaitSeen::Running;
  }

  HANDLE process_;
  const User32* user32_;
  WaitClock clock_;
};

} // namespace

decltype(&MessageBoxA) MessageBoxFunction() {
  const User32* user32 = User32::Get(/*load=*/true);
  return user32 != nullptr ? user32->messageBox : nullptr;
}

ProgramRun WaitServingQueue(HANDLE process, WaitClock clock) {
  // Without USER32 this thread has no queue: there is nothing to serve.
  ProcessWait wait(process, User32::Get(/*load=*/false), clock);
  return WaitForProgram(wait);
}

void PauseServingQueue(DWORD milliseconds) {
  const User32* user32 = User32::Get(/*load=*/false);
  if (user32 == nullptr) {
    Sleep(milliseconds);
    return;
  }
  ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    user32->Drain();
    ULONGLONG now = GetTickCount64();
    if (now >= deadline)
      return;
    auto remaining = static_cast<DWORD>(deadline - now);
    DWORD woken = user32->msgWaitForMultipleObjectsEx(0, nullptr, remaining, QS_ALLINPUT,
                                                      MWMO_INPUTAVAILABLE);
    if (woken == WAIT_FAILED)
      Sleep(std::min(remaining, kPollPauseMs));
  }
}

} // namespace setup::win32
