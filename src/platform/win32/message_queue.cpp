#include "platform/win32/message_queue.h"

#include <algorithm>
#include <string>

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

bool Ended(HANDLE process, DWORD milliseconds) {
  // A handle that cannot be waited on has nothing left to wait for.
  return WaitForSingleObject(process, milliseconds) != WAIT_TIMEOUT;
}

} // namespace

HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH + 1];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH)
    return nullptr;
  std::wstring path = std::wstring(folder, length) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), /*file=*/nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

decltype(&MessageBoxA) MessageBoxFunction() {
  const User32* user32 = User32::Get(/*load=*/true);
  return user32 != nullptr ? user32->messageBox : nullptr;
}

void WaitServingQueue(HANDLE process) {
  const User32* user32 = User32::Get(/*load=*/false);
  if (user32 == nullptr) {
    WaitForSingleObject(process, INFINITE); // no USER32, no queue: nothing to serve
    return;
  }
  for (;;) {
    if (Ended(process, 0))
      return;
    user32->Drain();
    // MWMO_INPUTAVAILABLE: messages that were already in the queue wake it too.
    DWORD woken = user32->msgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT,
                                                      MWMO_INPUTAVAILABLE);
    if (woken == WAIT_FAILED) {
      while (!Ended(process, kPollPauseMs))
        user32->Drain();
      return;
    }
  }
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
