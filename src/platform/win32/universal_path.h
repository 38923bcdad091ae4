// The name by which another logon session finds a file. Drive letters belong to the session that
// made them: a network drive mapped by the user and a drive made by SUBST are unknown to the
// elevated session, which must be given the folder they stand for instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace setup::win32 {

// What translating a drive takes from the system. Tests put their own in.
struct DriveSystem {
  // QueryDosDeviceW for "X:": the drive's first target ("\??\C:\folder" for a SUBST drive),
  // empty when it has none.
  std::function<std::wstring(const std::wstring& drive)> dosDevice;
  // Whether GetDriveTypeW calls the root "X:\" a network drive.
  std::function<bool(const std::wstring& root)> networkDrive;
  // WNetGetUniversalNameW for a path on a network drive: its UNC path, empty when it has none.
  std::function<std::wstring(const std::wstring& path)> uncPath;
};

// `path` with its drive letter replaced by what it stands for, as often as it names another
// drive (a SUBST drive of a mapped drive, say): a SUBST drive's target folder, a network drive's
// UNC path. A path in the "\\?\X:\" form is a drive path too and keeps that form
// ("\\?\UNC\server\share\..." for a network drive). Any other path, and a drive that stands for
// nothing the system tells, is returned as it is.
std::wstring UniversalPath(std::wstring_view path);
std::wstring UniversalPath(std::wstring_view path, const DriveSystem& system);

} // namespace setup::win32
