// Files, boxes, the command line, temporary files and the engine process on Windows, through the
// wide ("W") functions, so that every path and command line Windows can hold works. Win32 error
// codes become EInOutError in one place, win32::ThrowIoError (win32_file.h).
#include "platform/win32/win32_platform.h"

#include "errors/exception.h"
#include "platform/buffered_write_file.h"
#include "platform/command_tail.h"
#include "platform/win32/engine_process.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/held_path.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/system_library.h"
#include "platform/win32/unattended_report.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/universal_path.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace setup {

namespace {

using win32::MakeFile;
using win32::Narrow;
using win32::OpenForReading;
using win32::SystemPath;
using win32::ThrowLastIoError;
using win32::UniqueHandle;
using win32::Widen;

// A file opened with no sharing of writing or deleting: while the handle is open, nobody (the
// loader included) can write, rename or delete it. Reading and starting it stay possible.
class Win32Hold final : public FileHold {
public:
  explicit Win32Hold(UniqueHandle file) : file_(std::move(file)) {}

private:
  UniqueHandle file_;
};

// The private folder, held by its handle (platform/win32/private_folder.h).
class Win32PrivateFolder final : public PrivateFolder {
public:
  explicit Win32PrivateFolder(std::unique_ptr<win32::HeldFolder> folder)
      : folder_(std::move(folder)) {}

  const std::string& Path() const override { return folder_->Path(); }

  std::unique_ptr<File> CreateNewFile(const std::string& prefix, std::string& path,
                                      unsigned& number) override {
    UniqueHandle file = folder_->CreateNewFile(prefix, path, number);
    if (!file.Valid())
      return nullptr;
    // Written in whole 64 KiB pieces, whatever sizes its writer hands over.
    return std::make_unique<BufferedWriteFile>(MakeFile(std::move(file)));
  }

  std::unique_ptr<FileHold> Hold(const std::string& path, const FileIdentity& written) override {
    if (folder_->EntryName(path).empty())
      return nullptr; // no file of this folder: nothing it could prove
    UniqueHandle file = folder_->OpenHeld(path);
    if (!file.Valid())
      ThrowLastIoError();
    if (!folder_->Proves(file.Get(), written))
      return nullptr;
    return std::make_unique<Win32Hold>(std::move(file));
  }

  std::string StartPath(const std::string& path) override { return folder_->StartPath(path); }

  bool DeleteOwnFile(const std::string& path, const FileIdentity& made) noexcept override {
    return folder_->DeleteOwnFile(path, made);
  }

  bool Remove() noexcept override { return folder_->Remove(); }

private:
  std::unique_ptr<win32::HeldFolder> folder_;
};

// The text in the ANSI code page; `exact` tells whether every character had its own byte there.
std::string ToAnsi(std::string_view text, bool& exact) {
  return win32::ToCodePage(Widen(text), GetACP(), exact);
}

class Win32Platform final : public Platform {
public:
  std::unique_ptr<File> OpenRead(const std::string& path) override {
    return MakeFile(OpenForReading(path));
  }

  std::unique_ptr<File> OpenOwnFile(const std::string& path) override {
    UniqueHandle handle = OpenForReading(path);
    if (!win32::IsThisProgramsImage(handle.Get()))
      return nullptr;
    // Held from this first open on: taken later, the path could have been re-bound already.
    win32::HeldPath held;
    switch (win32::HoldPathOf(handle.Get(), SystemPath(path), win32::TheFolderSystem(), held)) {
    case win32::PathHold::Held:
      break;
    case win32::PathHold::Refused:
      ThrowLastIoError();
    case win32::PathHold::NotProven:
      return nullptr;
    }
    return MakeFile(std::move(handle), std::move(held));
  }

  bool Exists(const std::string& path) override {
    DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool Delete(const std::string& path) noexcept override {
    try {
      return DeleteFileW(SystemPath(path).c_str()) != 0;
    } catch (...) {
      return false;
    }
  }

  std::unique_ptr<PrivateFolder> MakePrivateFolder() override {
    std::unique_ptr<win32::HeldFolder> folder = win32::MakePrivateFolder();
    if (!folder)
      return nullptr;
    return std::make_unique<Win32PrivateFolder>(std::move(folder));
  }

  void PauseServingQueue(unsigned milliseconds) noexcept override {
    win32::PauseServingQueue(milliseconds);
  }

  int MessageBox(const char* text, const char* caption, unsigned style) override {
    auto messageBox = win32::MessageBoxFunction();
    return messageBox != nullptr ? messageBox(/*owner=*/nullptr, text, caption, style) : 0;
  }

  bool BoxesVisible() override { return win32::WindowStationVisible(); }

  void LogError(FailureId id, std::string_view program, const char* text,
                const char* caption) noexcept override {
    win32::ReportToEventLog(id, program, text, caption);
  }

  void WriteErrorLine(std::string_view prefix, std::string_view line) noexcept override {
    win32::WriteToStandardError(prefix, line);
  }

  std::string AnsiText(std::string_view text) override {
    try {
      bool exact;
      std::wstring wide = Widen(text);
      std::string shown = win32::ToCodePage(wide, GetACP(), exact);
      if (!shown.empty() || wide.empty())
        return shown;
      // UTF-8 refuses a text with an unpaired surrogate as a whole; to be read, it may stand
      // as U+FFFD.
      int size = WideCharToMultiByte(CP_ACP, /*flags=*/0, wide.data(),
                                     static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
      shown.resize(static_cast<std::size_t>(std::max(size, 0)));
      WideCharToMultiByte(CP_ACP, /*flags=*/0, wide.data(), static_cast<int>(wide.size()),
                          shown.data(), size, nullptr, nullptr);
      return shown;
    } catch (const EInOutError&) {
      std::string shown(text);
      for (char& c : shown)
        if (static_cast<unsigned char>(c) >= 0x80)
          c = '?';
      return shown;
    }
  }

  bool AnsiRepresentable(std::string_view path) override {
    bool exact = false;
    try {
      ToAnsi(path, exact);
    } catch (const EInOutError&) {
      return false;
    }
    return exact;
  }

  std::string ShortPath(const std::string& path) override {
    std::wstring longPath;
    try {
      longPath = SystemPath(path);
    } catch (const EInOutError&) {
      return {};
    }
    DWORD size = GetShortPathNameW(longPath.c_str(), nullptr, 0);
    if (size == 0)
      return {};
    std::wstring shortPath(size, L'\0');
    DWORD length = GetShortPathNameW(longPath.c_str(), shortPath.data(), size);
    if (length == 0 || length >= size)
      return {};
    shortPath.resize(length);
    // A prefix the caller wrote stays; the one SystemPath added goes, so that the engine gets a
    // path it can use as it stands.
    if (!win32::HasDevicePrefix(Widen(path)))
      shortPath = win32::WithoutLongPathPrefix(shortPath);
    return Narrow(shortPath);
  }

  std::string ModuleFileName() override {
    // The buffer grows until the whole path fits: a truncated path names another file or none.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      DWORD length =
          GetModuleFileNameW(/*module=*/nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0)
        return {};
      if (length < buffer.size()) {
        buffer.resize(length);
        return Narrow(buffer);
      }
      if (buffer.size() >= 32768) // longer than any path the system can hold
        return {};
      buffer.resize(buffer.size() * 2);
    }
  }

  std::string CommandTail() override {
    return CommandTailFromCommandLine(Narrow(GetCommandLineW()));
  }

  // A token that cannot tell counts as elevated (CurrentProcessRights): such a loader checks a
  // sign it was handed and never asks for the rights again, as an elevated one.
  bool Elevated() override { return win32::CurrentProcessRights().elevated; }

  std::string UniversalPath(const std::string& path) override {
    try {
      win32::Win32Drives drives;
      return UniversalPathOf(path, drives);
    } catch (const EInOutError&) {
      return path; // not WTF-8: names nothing, and opening it will say so
    }
  }

  std::string CurrentFolder() override {
    std::wstring folder(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
      if (length == 0)
        return {};
      if (length < folder.size()) {
        folder.resize(length);
        return Narrow(folder);
      }
      folder.resize(length); // the size asked for, its terminating zero included
    }
    return {};
  }

  ProgramRun RunAndWait(const std::string& application, const std::string& commandLine,
                        std::unique_ptr<FileHold> hold) override {
    return win32::RunProcessAndWait(application, commandLine, std::move(hold));
  }

  ProgramRun RunElevatedAndWait(const std::string& application, const std::string& parameters,
                                const std::string& folder) override {
    return win32::RunElevatedProcessAndWait(application, parameters, folder);
  }
};

} // namespace

std::unique_ptr<Platform> MakeWin32Platform() {
  win32::RestrictDllSearch();
  return std::make_unique<Win32Platform>();
}

} // namespace setup
