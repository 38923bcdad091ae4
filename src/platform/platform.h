// The loader's view of the operating system: the few tasks it needs, nothing more.
//
// The build picks the implementation: platform/win32 for the shipped program, a test double over
// real files for the host tests. Everything else in the loader sees only these interfaces.
//
// Error contract: every failed file operation throws EInOutError with the operating system's
// error code (2, 3, 4, 5, 15, 32, ...), or 100 when a read delivers fewer bytes than asked and
// 101 when a write stores fewer than given. Nothing else here throws, unless it says so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace setup {

// An open file, read or written at its current position. Positions and sizes are signed 32-bit,
// as the package format counts them.
class File {
public:
  virtual ~File() = default; // closes the file if Close() was not called, ignoring failures

  virtual std::int32_t Size() = 0;
  virtual std::int32_t Position() = 0;
  // Moves to an absolute position. A position past the end is allowed; reads there come back
  // short. A negative position fails.
  virtual void Seek(std::int32_t position) = 0;
  // Reads exactly `count` bytes, or throws (100 when the file ends first).
  virtual void ReadExact(void* buffer, std::uint32_t count) = 0;
  // Writes exactly `count` bytes, or throws (101 when fewer were stored).
  virtual void WriteExact(const void* buffer, std::uint32_t count) = 0;
  // Closes the file. The file counts as closed afterwards even when this throws.
  virtual void Close() = 0;
};

// The answers MessageBox can return, as the Win32 constants.
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Message box styles, as the Win32 constants.
inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbYesNo = 0x04;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;

class Platform {
public:
  virtual ~Platform() = default;

  // Opens an existing file for reading only, sharing it as the system does by default.
  virtual std::unique_ptr<File> OpenRead(const std::string& path) = 0;
  // Creates a file for writing, emptying an existing one.
  virtual std::unique_ptr<File> Create(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;
  // Deletes a file; false when it could not be deleted. Never throws.
  virtual bool Delete(const std::string& path) noexcept = 0;

  // Shows a modal message box with no owner window. A null caption lets the system choose its
  // default caption. Returns the button pressed (kIdOk, kIdYes, ...), 0 when the box failed.
  virtual int MessageBox(const char* text, const char* caption, unsigned style) = 0;

  // Full path of the running program, at most 255 characters; empty when the system has none.
  virtual std::string ModuleFileName() = 0;
  // The text that follows the program's name on its command line, exactly as typed (leading
  // blanks included), at most 255 characters.
  virtual std::string CommandTail() = 0;

  // Creates a new, empty, uniquely named file in the system's folder for temporary files, whose
  // name begins with `prefix`, and stores its full path in `path`. Returns the unique number the
  // system used, or 0 when no file could be made (then `path` is left empty).
  virtual unsigned MakeTempFile(const std::string& prefix, std::string& path) = 0;

  // Starts `application` with `commandLine` (which begins with the application's own name),
  // shown normally, and returns once it has ended, keeping the caller's message queue served
  // meanwhile. Returns false, without waiting, when the program could not be started.
  virtual bool RunAndWait(const std::string& application, const std::string& commandLine) = 0;
};

} // namespace setup
