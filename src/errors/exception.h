// The loader's exception family. Every failure in the loader is one of these; the main sequence
// catches them in one place and shows the text in the error box.
//
// Texts are single-byte and at most 255 characters; a longer text is cut, never reported. Each
// exception keeps its text in a fixed buffer of its own, so raising one never touches the heap:
// that is what lets the out-of-memory error be raised when the heap is exhausted.
#pragma once

#include "errors/failure_ids.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace setup {

// Longest text the loader shows in a box: message texts and error texts. Paths and command
// lines are never cut.
inline constexpr std::size_t kMaxTextLength = 255;

// Returns the first kMaxTextLength characters of `text`.
std::string CutText(std::string_view text);

// The family's root. Also raised as itself for the loader's own errors (a message text).
// Derives from std::exception so that code outside the loader can report it; what() is the text.
// Each carries the kind of failure it is (errors/failure_ids.h), which the logs show.
class Exception : public std::exception {
public:
  explicit Exception(std::string_view text, FailureId id = kFailureOther) noexcept;

  // The text as stored, at most 255 characters; never null, always zero-terminated.
  const char* what() const noexcept override { return text_; }
  std::string_view Text() const noexcept { return {text_, length_}; }
  FailureId Id() const noexcept { return id_; }

protected:
  // Replaces the text, cut to 255 characters; for subclasses whose text is built from fields.
  void SetText(std::string_view text) noexcept;

private:
  char text_[kMaxTextLength + 1];
  std::uint8_t length_;
  FailureId id_;
};

// Every failed memory allocation. Holds no state beyond its fixed text.
class EOutOfMemory : public Exception {
public:
  EOutOfMemory() noexcept;
};

// I/O error codes of the loader's own. The system's codes of the same numbers are semaphore
// errors, which no file operation reports, so the two cannot be mistaken for each other.
inline constexpr std::int16_t kIoReadBeyondEnd = 100; // a read delivered fewer bytes than asked
inline constexpr std::int16_t kIoDiskFull = 101;      // a write stored fewer bytes than given
// The operating system's code for a name that cannot be a file name, also used for a path
// whose bytes cannot be converted to the system's text.
inline constexpr std::int16_t kIoInvalidName = 123;

// Every failed file operation. The code is the system's error code (ERROR_FILE_NOT_FOUND 2,
// ERROR_PATH_NOT_FOUND 3, ERROR_TOO_MANY_OPEN_FILES 4, ERROR_ACCESS_DENIED 5, ERROR_INVALID_DRIVE
// 15, ERROR_SHARING_VIOLATION 32, ...) or one of the loader's codes above; TextFor gives the text
// the user sees for it.
class EInOutError : public Exception {
public:
  explicit EInOutError(std::int16_t code) noexcept;
  std::int16_t Code() const noexcept { return code_; }

  // The text the error box shows for `code`: "File not found", ..., "I/O error %d".
  static std::string TextFor(std::int16_t code);

private:
  std::int16_t code_;
};

} // namespace setup
