#include "process/elevation.h"

#include "messages/message_errors.h"
#include "messages/setup_messages.h"
#include "text/hex.h"

#include <algorithm>

namespace setup {

namespace {

constexpr std::string_view kSignPrefix = "/ELEVATED=";

// The widths, in hexadecimal digits, of the numbers of each kind of identity. The file's number
// is written as one: its high half (none for a file index), then its low half in 16 digits.
struct SignLayout {
  FileIdentity::Kind kind;
  std::size_t serialDigits, highDigits;
  std::size_t Size() const { return serialDigits + 1 + highDigits + 16; }
};
constexpr SignLayout kLayouts[] = {{FileIdentity::Kind::FileIndex, 8, 0},
                                   {FileIdentity::Kind::FileId, 16, 16}};

// The identity that `numbers` ("<serial>-<file number>", as long as `layout` says) writes.
std::optional<FileIdentity> ParseNumbers(std::string_view numbers, const SignLayout& layout) {
  FileIdentity identity;
  identity.kind = layout.kind;
  std::string_view number = numbers.substr(layout.serialDigits + 1);
  if (numbers[layout.serialDigits] != '-' ||
      !ParseUpperHex(numbers.substr(0, layout.serialDigits), identity.volumeSerial) ||
      !ParseUpperHex(number.substr(0, layout.highDigits), identity.fileIdHigh) ||
      !ParseUpperHex(number.substr(layout.highDigits), identity.fileIndex))
    return std::nullopt;
  return identity;
}

} // namespace

std::string ElevationSign(FileIdentity identity) {
  const SignLayout& layout =
      identity.kind == FileIdentity::Kind::FileId ? kLayouts[1] : kLayouts[0];
  return std::string(kSignPrefix) + UpperHex(identity.volumeSerial, layout.serialDigits) + "-" +
         UpperHex(identity.fileIdHigh, layout.highDigits) + UpperHex(identity.fileIndex, 16);
}

std::optional<FileIdentity> TakeElevationSign(std::string& tail) {
  std::string_view view = tail;
  if (view.substr(0, kSignPrefix.size()) != kSignPrefix)
    return std::nullopt;
  // The sign is one parameter: it ends at the first blank or with the tail.
  std::string_view numbers = view.substr(kSignPrefix.size());
  numbers = numbers.substr(0, numbers.find(' '));
  for (const SignLayout& layout : kLayouts) {
    if (numbers.size() != layout.Size())
      continue;
    std::optional<FileIdentity> identity = ParseNumbers(numbers, layout);
    if (identity)
      tail.erase(0, std::min(tail.size(), kSignPrefix.size() + numbers.size() + 1));
    return identity;
  }
  return std::nullopt;
}

ProgramRun RunElevatedCopy(Platform& platform, const std::string& packagePath,
                           FileIdentity identity, std::string_view tail) {
  std::string parameters = ElevationSign(identity) + " " + std::string(tail);
  std::string folder = platform.CurrentFolder();
  if (!folder.empty())
    folder = platform.UniversalPath(folder);
  ProgramRun run =
      platform.RunElevatedAndWait(platform.UniversalPath(packagePath), parameters, folder);
  switch (run.outcome) {
  case StartOutcome::Ended:
  case StartOutcome::EndedCodeUnknown:
  case StartOutcome::WaitFailed:
  case StartOutcome::Declined:
    return run;
  default:
    MessageError(kMsgEngineStartFailed);
  }
}

} // namespace setup
