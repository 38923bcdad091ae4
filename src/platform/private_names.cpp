#include "platform/private_names.h"

#include "platform/platform.h"
#include "text/hex.h"

namespace setup {

namespace {

constexpr std::size_t kFolderAndFileExtra = 1 + kFileNameUnits; // the separator and the file

} // namespace

std::size_t PrivateFolderRandomBytes(std::size_t parentUnits) {
  constexpr std::size_t kFull = 16, kShort = 8; // 128 and 64 bits
  auto pathUnits = [&](std::size_t bytes) {
    return parentUnits + kPrivateNamePrefix.size() + 2 * bytes + kFolderAndFileExtra;
  };
  // Where even the shorter name cannot keep the path startable, the short form will have to
  // start it anyway: the folder then keeps all its bits.
  bool shorterHelps =
      pathUnits(kFull) >= kMaxStartPathUnits && pathUnits(kShort) < kMaxStartPathUnits;
  return shorterHelps ? kShort : kFull;
}

unsigned CreateNumberedFile(std::string_view folder, char separator, std::string_view prefix,
                            std::uint16_t first, const NewFileSystem& system, std::string& path) {
  std::uint16_t number = first;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++number) {
    if (number == 0)
      ++number; // 0 reports failure
    std::string candidate = std::string(folder) + separator + std::string(prefix) +
                            UpperHex(number, kFileNumberDigits) + std::string(kFileNameExtension);
    switch (system.createNew(system.context, candidate)) {
    case CreateNew::Created:
      path = candidate;
      return number;
    case CreateNew::Exists:
      break;
    case CreateNew::Failed:
      return 0;
    }
  }
  return 0;
}

} // namespace setup
