#include "process/engine_files.h"

namespace setup {

namespace {

// Runs `attempt` until it succeeds or the retry time is used up.
template <class Attempt> bool Retrying(Platform& platform, Attempt attempt) noexcept {
  for (unsigned waited = 0;; waited += kRemovalRetryPauseMs) {
    if (attempt())
      return true;
    if (waited >= kRemovalRetryTimeMs)
      return false;
    platform.PauseServingQueue(kRemovalRetryPauseMs);
  }
}

} // namespace

unsigned MakeTempFileName(PrivateFolder& folder, const std::string& prefix, std::string& path,
                          std::unique_ptr<File>& file) {
  std::string made;
  unsigned number = 0;
  file = folder.CreateNewFile(prefix, made, number);
  // An open file that came without a number counts as a failure too, so it is let go here.
  if (!file || number == 0) {
    file.reset();
    path.clear();
    return 0;
  }
  path = made;
  return number;
}

bool DeleteEngineFile(Platform& platform, const std::string& path) noexcept {
  return Retrying(platform, [&] { return platform.Delete(path); });
}

bool DeleteEngineFile(Platform& platform, PrivateFolder& folder, const std::string& path,
                      const FileIdentity& made) noexcept {
  return Retrying(platform, [&] { return folder.DeleteOwnFile(path, made); });
}

bool RemoveEngineFolder(Platform& platform, PrivateFolder& folder) noexcept {
  return Retrying(platform, [&] { return folder.Remove(); });
}

} // namespace setup
