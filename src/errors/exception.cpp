// Texts of the exception family. Building a text may use the stack only.
#include "errors/exception.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

namespace setup {

std::string CutText(std::string_view text) {
  return std::string(text.substr(0, kMaxTextLength));
}

Exception::Exception(std::string_view text, FailureId id) noexcept : id_(id) {
  SetText(text);
}

void Exception::SetText(std::string_view text) noexcept {
  length_ = static_cast<std::uint8_t>(std::min(text.size(), kMaxTextLength));
  if (length_ > 0)
    std::memcpy(text_, text.data(), length_);
  text_[length_] = '\0';
}

EOutOfMemory::EOutOfMemory() noexcept : Exception("Out of memory", kFailureOutOfMemory) {}

namespace {

// Fills `buffer` with the text for an I/O error code and returns it; used by the constructor,
// which must not allocate.
std::string_view FormatIoText(std::int16_t code, char (&buffer)[32]) {
  switch (code) {
  case 2:
    return "File not found";
  case 3:
    return "Invalid filename";
  case 4:
    return "Too many open files";
  case 5:
    return "File access denied";
  case 15:
    return "Invalid drive";
  case kIoReadBeyondEnd:
    return "Read beyond end of file";
  case kIoDiskFull:
    return "Disk full";
  case 106:
    return "Invalid numeric input";
  default: {
    // Formatted without printf, which would bring the C library's largest part into the loader.
    constexpr std::string_view kPrefix = "I/O error ";
    std::memcpy(buffer, kPrefix.data(), kPrefix.size());
    char* end = std::to_chars(buffer + kPrefix.size(), std::end(buffer), code).ptr;
    return {buffer, static_cast<std::size_t>(end - buffer)};
  }
  }
}

} // namespace

EInOutError::EInOutError(std::int16_t code) noexcept
    : Exception(std::string_view(), static_cast<FailureId>(kFailureIoBase + (code < 0 ? 0 : code))),
      code_(code) {
  char buffer[32];
  SetText(FormatIoText(code, buffer));
}

std::string EInOutError::TextFor(std::int16_t code) {
  char buffer[32];
  return std::string(FormatIoText(code, buffer));
}

} // namespace setup
