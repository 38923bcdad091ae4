// Files, boxes, the command line, temporary files and the engine process on Windows. Win32
// error codes become EInOutError in one place, Win32IoError.
#include "platform/win32/win32_platform.h"

#include "errors/exception.h"
#include "platform/command_tail.h"
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace setup {

namespace {

[[noreturn]] void Win32IoError(DWORD code) {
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

[[noreturn]] void ThrowLastError() {
  Win32IoError(GetLastError());
}

// A kernel handle owned by one scope.
class UniqueHandle {
public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.Release();
    }
    return *this;
  }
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

class Win32File final : public File {
public:
  explicit Win32File(UniqueHandle handle) : handle_(std::move(handle)) {}

  std::int32_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.Get(), &size))
      ThrowLastError();
    // The package format counts in signed 32 bits; a larger file is as large as it can say.
    return static_cast<std::int32_t>(std::min<LONGLONG>(size.QuadPart, INT32_MAX));
  }

  std::int32_t Position() override {
    LARGE_INTEGER zero{}, position;
    if (!SetFilePointerEx(handle_.Get(), zero, &position, FILE_CURRENT))
      ThrowLastError();
    return static_cast<std::int32_t>(std::min<LONGLONG>(position.QuadPart, INT32_MAX));
  }

  void Seek(std::int32_t position) override {
    LARGE_INTEGER target;
    target.QuadPart = position;
    if (!SetFilePointerEx(handle_.Get(), target, nullptr, FILE_BEGIN))
      ThrowLastError();
  }

  void ReadExact(void* buffer, std::uint32_t count) override {
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
      DWORD got = 0;
      if (!ReadFile(handle_.Get(), out, count, &got, nullptr))
        ThrowLastError();
      if (got == 0)
        throw EInOutError(kIoReadBeyondEnd);
      out += got;
      count -= got;
    }
  }

  void WriteExact(const void* buffer, std::uint32_t count) override {
    DWORD written = 0;
    if (!WriteFile(handle_.Get(), buffer, count, &written, nullptr))
      ThrowLastError();
    if (written != count)
      throw EInOutError(kIoDiskFull);
  }

  void Close() override {
    HANDLE handle = handle_.Release();
    if (handle != nullptr && !CloseHandle(handle))
      ThrowLastError();
  }

private:
  UniqueHandle handle_;
};

// The few USER32 functions the loader calls, loaded on first need rather than imported: a run
// that shows no box never pays for USER32's start-up (under Wine it costs more than all of the
// loader's own work), and a thread that never touched USER32 has no message queue to serve.
class User32 {
public:
  // The functions, loading USER32 from the system folder when `load` is set; null when USER32 is
  // not loaded (and `load` is clear) or cannot be loaded.
  static const User32* Get(bool load) {
    static User32 functions;
    static bool resolved = false;
    if (resolved)
      return &functions;
    HMODULE module = GetModuleHandleA("user32.dll");
    if (module == nullptr && load)
      module = LoadLibraryExA("user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr || !functions.Resolve(module))
      return nullptr;
    resolved = true;
    return &functions;
  }

  decltype(&MessageBoxA) messageBox = nullptr;
  decltype(&MsgWaitForMultipleObjects) msgWaitForMultipleObjects = nullptr;
  decltype(&PeekMessageA) peekMessage = nullptr;
  decltype(&TranslateMessage) translateMessage = nullptr;
  decltype(&DispatchMessageA) dispatchMessage = nullptr;

private:
  template <class Function> static bool Find(HMODULE module, const char* name, Function& out) {
    out = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return out != nullptr;
  }
  bool Resolve(HMODULE module) {
    return Find(module, "MessageBoxA", messageBox) &&
           Find(module, "MsgWaitForMultipleObjects", msgWaitForMultipleObjects) &&
           Find(module, "PeekMessageA", peekMessage) &&
           Find(module, "TranslateMessage", translateMessage) &&
           Find(module, "DispatchMessageA", dispatchMessage);
  }
};

// Waits until `process` has ended. While it runs the loader's own message queue, if it has one,
// is served: every message is translated and dispatched, and none, a quit message included, ends
// the wait. There is no time limit.
void WaitServingQueue(HANDLE process) {
  const User32* user32 = User32::Get(/*load=*/false);
  if (user32 == nullptr) {
    WaitForSingleObject(process, INFINITE); // no USER32, no queue: nothing to serve
    return;
  }
  // Ask first whether the engine has ended, then serve the queue.
  for (;;) {
    DWORD woken =
        user32->msgWaitForMultipleObjects(1, &process, /*waitAll=*/FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0)
      return;
    if (woken == WAIT_FAILED) {
      // The queue cannot be watched any more; waiting on the engine alone still ends right.
      WaitForSingleObject(process, INFINITE);
      return;
    }
    MSG message;
    while (user32->peekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      user32->translateMessage(&message);
      user32->dispatchMessage(&message);
    }
  }
}

class Win32Platform final : public Platform {
public:
  std::unique_ptr<File> OpenRead(const std::string& path) override {
    UniqueHandle handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    /*security=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    /*template=*/nullptr));
    if (!handle.Valid())
      ThrowLastError();
    return std::make_unique<Win32File>(std::move(handle));
  }

  std::unique_ptr<File> Create(const std::string& path) override {
    // Not shared while it is written: nobody else touches the engine before it runs.
    UniqueHandle handle(CreateFileA(path.c_str(), GENERIC_WRITE, /*share=*/0,
                                    /*security=*/nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    /*template=*/nullptr));
    if (!handle.Valid())
      ThrowLastError();
    return std::make_unique<Win32File>(std::move(handle));
  }

  bool Exists(const std::string& path) override {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool Delete(const std::string& path) noexcept override { return DeleteFileA(path.c_str()) != 0; }

  int MessageBox(const char* text, const char* caption, unsigned style) override {
    const User32* user32 = User32::Get(/*load=*/true);
    return user32 != nullptr ? user32->messageBox(/*owner=*/nullptr, text, caption, style) : 0;
  }

  std::string ModuleFileName() override {
    char buffer[kMaxTextLength + 1];
    DWORD length = GetModuleFileNameA(/*module=*/nullptr, buffer, sizeof buffer);
    // The "A" function already answers in the ANSI character set: no conversion is needed.
    return std::string(buffer, std::min<DWORD>(length, kMaxTextLength));
  }

  std::string CommandTail() override { return CommandTailFromCommandLine(GetCommandLineA()); }

  unsigned MakeTempFile(const std::string& prefix, std::string& path) override {
    char folder[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH)
      return 0;
    char name[MAX_PATH + 1];
    UINT number = GetTempFileNameA(folder, prefix.c_str(), /*unique=*/0, name);
    if (number == 0)
      return 0;
    path = name;
    return number;
  }

  bool RunAndWait(const std::string& application, const std::string& commandLine) override {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    std::vector<char> mutableCommandLine(commandLine.begin(), commandLine.end());
    mutableCommandLine.push_back('\0');
    // The application is named explicitly, so the command line can never select another program.
    if (!CreateProcessA(application.c_str(), mutableCommandLine.data(), /*process=*/nullptr,
                        /*thread=*/nullptr, /*inherit=*/FALSE, /*flags=*/0,
                        /*environment=*/nullptr, /*directory=*/nullptr, &startup, &process))
      return false;
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);

    WaitServingQueue(process.hProcess);
    return true;
  }
};

} // namespace

std::unique_ptr<Platform> MakeWin32Platform() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return std::make_unique<Win32Platform>();
}

} // namespace setup
