// What pkgtool asks of an engine before it packs it: a Windows program the loader can start.
#pragma once

#include "pe/byte_access.h"

#include <cstdint>
#include <string>

namespace setup::pkgtool {

using pe::Bytes;

struct EngineFacts {
  std::uint16_t machine = 0;
  bool requiresAdministrator = false; // its manifest asks for administrator rights
};

// Fails with exit 2, naming `path`, unless `engine` is a Windows executable image the loader can
// start: an "MZ" file with a PE header (not a 16-bit NE program), an executable and not a DLL,
// for x86, x64 or ARM64, of the Windows GUI or console subsystem (native and EFI programs are
// refused, naming their subsystem).
EngineFacts CheckEngine(const Bytes& engine, const std::string& path);

} // namespace setup::pkgtool
