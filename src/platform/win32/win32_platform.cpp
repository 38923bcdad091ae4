// Files, boxes, the command line, temporary files and the engine process on Windows. Win32
// error codes become EInOutError in one place, Win32IoError.
#include "platform/win32/win32_platform.h"

#include "errors/exception.h"
#include "platform/win32/windows_api.h"
#include "process/command_line.h"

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

// Serves the loader's own message queue: every message is translated and dispatched, and none,
// a quit message included, ends anything.
void DrainMessageQueue() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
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
    return MessageBoxA(/*owner=*/nullptr, text, caption, style);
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

    // Ask first whether the engine has ended, then serve the queue; no time limit.
    for (;;) {
      DWORD woken =
          MsgWaitForMultipleObjects(1, &process.hProcess, /*waitAll=*/FALSE, INFINITE, QS_ALLINPUT);
      if (woken == WAIT_OBJECT_0)
        break;
      if (woken == WAIT_FAILED) {
        // The queue cannot be watched any more; waiting on the engine alone still ends right.
        WaitForSingleObject(process.hProcess, INFINITE);
        break;
      }
      DrainMessageQueue();
    }
    return true;
  }
};

} // namespace

std::unique_ptr<Platform> MakeWin32Platform() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return std::make_unique<Win32Platform>();
}

} // namespace setup
