// What the main sequence and the installation run share for the whole run.
#pragma once

#include "package/package_format.h"
#include "platform/platform.h"

#include <cstdint>
#include <memory>
#include <string>

namespace setup {

struct LoaderState {
  std::string ExePath;               // the loader's own executable: the package
  std::unique_ptr<File> PackageFile; // open from step 2 until closed before the engine starts
  bool PackageOpen = false;
  std::int32_t PackageFileSize = 0;
  PackageMarker Marker{};
  OffsetTable Table{};
  std::string TempFolder;   // non-empty: the engine's private folder exists and must be removed
  std::string TempFileName; // non-empty: a temporary file exists and must be deleted
};

} // namespace setup
