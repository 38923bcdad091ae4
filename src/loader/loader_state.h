// What the main sequence and the installation run share for the whole run.
#pragma once

#include "package/package_format.h"
#include "platform/platform.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace setup {

struct LoaderState {
  std::string ExePath;     // the loader's own executable: the package
  std::string CommandTail; // as the engine gets it: without an elevation sign
  // Set in the elevated copy: the identity of the package the user started, from the sign.
  std::optional<FileIdentity> HandedIdentity;
  // Open, shared for reading only, from step 2 until every program that reads it has ended.
  std::unique_ptr<File> PackageFile;
  bool PackageOpen = false;
  std::optional<FileIdentity> PackageIdentity; // of PackageFile, taken right after opening
  // The path PackageFile resolves to, held with it: what the engine and the elevated copy are
  // given, never the name the user started, which a link or a renamed folder could re-bind.
  std::string PackagePath;
  std::int32_t PackageFileSize = 0;
  PackageMarker Marker{};
  OffsetTable Table{};
  // Set: the engine's private folder exists, held, and must be removed.
  std::unique_ptr<PrivateFolder> EngineFolder;
  std::string TempFileName; // non-empty: the loader's temporary file exists and must be deleted
  // The temporary file's identity, told by the loader's own handle: only that file is deleted.
  std::optional<FileIdentity> TempFileIdentity;
  std::unique_ptr<FileHold> EngineHold; // from the written engine's close to its start
  bool ElevationRequired = false;       // the engine requires rights this process lacks
};

} // namespace setup
