#include "process/elevation.h"

#include "messages/message_errors.h"
#include "messages/setup_messages.h"
#include "platform/text_encoding.h"

#include <algorithm>

namespace setup {

namespace {

constexpr std::string_view kSignPrefix = "/ELEVATED=";
constexpr std::size_t kSerialDigits = 8;
constexpr std::size_t kIndexDigits = 16;
constexpr std::size_t kSignSize = kSignPrefix.size() + kSerialDigits + 1 + kIndexDigits;

// Reads exactly `text.size()` upper-case hexadecimal digits.
bool ParseHex(std::string_view text, std::uint64_t& value) {
  value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    value = value << 4 | digit;
  }
  return true;
}

} // namespace

std::string ElevationSign(FileIdentity identity) {
  return std::string(kSignPrefix) + UpperHex(identity.volumeSerial, kSerialDigits) + "-" +
         UpperHex(identity.fileIndex, kIndexDigits);
}

std::optional<FileIdentity> TakeElevationSign(std::string& tail) {
  std::string_view view = tail;
  if (view.size() < kSignSize || view.substr(0, kSignPrefix.size()) != kSignPrefix ||
      (view.size() > kSignSize && view[kSignSize] != ' '))
    return std::nullopt;
  std::string_view numbers = view.substr(kSignPrefix.size(), kSerialDigits + 1 + kIndexDigits);
  std::uint64_t serial = 0, index = 0;
  if (numbers[kSerialDigits] != '-' || !ParseHex(numbers.substr(0, kSerialDigits), serial) ||
      !ParseHex(numbers.substr(kSerialDigits + 1), index))
    return std::nullopt;
  tail.erase(0, std::min(tail.size(), kSignSize + 1));
  return FileIdentity{static_cast<std::uint32_t>(serial), index};
}

std::optional<std::uint32_t> RunElevatedCopy(Platform& platform, const std::string& packagePath,
                                             FileIdentity identity, std::string_view tail) {
  std::string parameters = ElevationSign(identity) + " " + std::string(tail);
  ProgramRun run = platform.RunElevatedAndWait(platform.UniversalPath(packagePath), parameters);
  switch (run.outcome) {
  case StartOutcome::Ended:
    return run.exitCode;
  case StartOutcome::EndedCodeUnknown:
    return std::nullopt;
  default:
    MessageError(kMsgEngineStartFailed);
  }
}

} // namespace setup
