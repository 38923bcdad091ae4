#include "platform/universal_path.h"

namespace setup {

namespace {

constexpr std::string_view kLongPathPrefix = "\\\\?\\";
constexpr std::string_view kLongUncPrefix = "\\\\?\\UNC\\";
// Where the object manager keeps the session's drive letters; a SUBST drive links there to the
// folder it stands for.
constexpr std::string_view kDosDevicesPrefix = "\\??\\";
// A path passes through at most this many drive letters; more is a loop of links.
constexpr int kMaxDriveHops = 8;

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool StartsWithDrive(std::string_view path) {
  return path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
}

// "X:\..." (either slash): a full path on a drive.
bool IsDrivePath(std::string_view path) {
  return path.size() >= 3 && StartsWithDrive(path) && (path[2] == '\\' || path[2] == '/');
}

// The folder a SUBST drive's target names ("\??\C:\folder" or "\??\UNC\server\share\folder"),
// without a closing backslash; empty for a target that is no such link.
std::string SubstFolder(std::string_view target) {
  if (target.substr(0, kDosDevicesPrefix.size()) != kDosDevicesPrefix)
    return {};
  target.remove_prefix(kDosDevicesPrefix.size());
  std::string folder;
  if (target.substr(0, 4) == "UNC\\")
    folder = "\\\\" + std::string(target.substr(4));
  else if (StartsWithDrive(target))
    folder = target;
  while (!folder.empty() && folder.back() == '\\')
    folder.pop_back();
  return folder;
}

// `path`, a drive path, with its drive replaced by what it stands for; empty when it stands for
// nothing of the kind.
std::string TranslateDrive(const std::string& path, DriveSystem& drives) {
  std::string drive = path.substr(0, 2);
  std::string folder = SubstFolder(drives.DriveTarget(drive));
  if (!folder.empty())
    return folder + path.substr(2);
  return drives.IsNetworkDrive(drive + "\\") ? drives.UncPath(path) : std::string();
}

} // namespace

std::string UniversalPathOf(std::string_view path, DriveSystem& drives) {
  bool literal = path.substr(0, kLongPathPrefix.size()) == kLongPathPrefix &&
                 IsDrivePath(path.substr(kLongPathPrefix.size()));
  std::string translated(literal ? path.substr(kLongPathPrefix.size()) : path);
  for (int hop = 0; hop < kMaxDriveHops && IsDrivePath(translated); ++hop) {
    std::string next = TranslateDrive(translated, drives);
    if (next.empty())
      break;
    translated = std::move(next);
  }
  if (!literal)
    return translated;
  if (translated.substr(0, 2) == "\\\\")
    return std::string(kLongUncPrefix) + translated.substr(2);
  return std::string(kLongPathPrefix) + translated;
}

} // namespace setup
