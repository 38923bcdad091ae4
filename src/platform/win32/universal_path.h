// What the drive letters of this session stand for, as Windows tells it (QueryDosDeviceW,
// GetDriveTypeW, WNetGetUniversalNameW), for the translation in platform/universal_path.h.
#pragma once

#include "platform/universal_path.h"

namespace setup::win32 {

class Win32Drives final : public DriveSystem {
public:
  std::string DriveTarget(const std::string& drive) override;
  bool IsNetworkDrive(const std::string& root) override;
  // MPR, which gives it, is loaded from the system folder only when a network drive needs it.
  std::string UncPath(const std::string& path) override;
};

} // namespace setup::win32
