// The name by which another logon session finds a file. Drive letters belong to the session that
// made them: a network drive mapped by the user and a drive made by SUBST are unknown to the
// elevated session, which must be given what they stand for instead.
#pragma once

#include <string>
#include <string_view>

namespace setup {

// What the drive letters of this session stand for, as the system tells it. Paths are WTF-8.
class DriveSystem {
public:
  virtual ~DriveSystem() = default;
  // The first target of the drive "X:" in the system's device names: "\??\C:\folder" for a
  // drive made by SUBST, a device ("\Device\HarddiskVolume3") for a volume or a network
  // redirector; empty when the drive has none.
  virtual std::string DriveTarget(const std::string& drive) = 0;
  // Whether the root "X:\" is a network drive.
  virtual bool IsNetworkDrive(const std::string& root) = 0;
  // The UNC path of `path`, a path on a network drive; empty when the system gives none.
  virtual std::string UncPath(const std::string& path) = 0;
};

// `path` with its drive letter replaced by what it stands for, as often as the result names such
// a drive again (a SUBST drive of a mapped drive, say): a SUBST drive by the folder its
// "\??\" target names, a network drive by its UNC path. A path in the "\\?\X:\" form is a drive
// path too and keeps that form ("\\?\UNC\server\share\..." for a network drive). Any other path,
// and a drive that stands for nothing of the kind, is returned as it is.
std::string UniversalPathOf(std::string_view path, DriveSystem& drives);

} // namespace setup
