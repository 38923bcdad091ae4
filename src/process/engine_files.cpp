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
    platform.Pause(kRemovalRetryPauseMs);
  }
}

} // namespace

bool MakeEngineFolder(Platform& platform, std::string& folder) {
  std::string made;
  bool ok = platform.MakePrivateFolder(made);
  folder = ok ? made : std::string();
  return ok;
}

unsigned MakeTempFileName(Platform& platform, const std::string& folder, const std::string& prefix,
                          std::string& path) {
  std::string made;
  unsigned number = platform.MakeTempFile(folder, prefix, made);
  path = number != 0 ? made : std::string();
  return number;
}

bool DeleteEngineFile(Platform& platform, const std::string& path) noexcept {
  return Retrying(platform, [&] { return platform.Delete(path); });
}

bool RemoveEngineFolder(Platform& platform, const std::string& path) noexcept {
  return Retrying(platform, [&] { return platform.RemoveFolder(path); });
}

} // namespace setup
