/*
 * Builds a file's identity from its volume's serial number and its index there.
 */
#include "platform/win32/handle_identity.h"

namespace setup::win32 {

std::optional<FileIdentity> HandleIdentity(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information))
    return std::nullopt;
  // Widened before the shift, which would overrun a 32-bit DWORD: high 1, low 2 gives 0x100000002.
  return FileIdentity{information.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                          information.nFileIndexLow};
}

} // namespace setup::win32
