// The resources that make a package look like the user's product: the icon and the version
// information written into the stub, and a report of what a file carries (manifest, icon
// sizes, version information) for inspect.
#pragma once

#include "pe/icon_resources.h"
#include "pe/version_info.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace setup::pkgtool {

struct ProductDetails {
  std::string appName;
  std::optional<pe::VersionNumber> version; // file and product version; 0.0.0.0 when not given
  std::optional<std::string> productName;   // default: appName
  std::optional<std::string> company;
  std::optional<std::string> description; // default: "<appName> Setup"
  std::optional<std::string> copyright;
  std::string originalFilename; // the package's file name
  std::optional<std::vector<pe::IconImage>> icon;
};

// The version information `details` asks for, in the stub's language.
pe::VersionInfo MakeVersionInfo(const ProductDetails& details);

// `stub` (a bare PE image) with its version information and, if one is given, its icon
// replaced. Throws pe::EPeFormatError when the stub's layout cannot be rewritten.
pe::Bytes ApplyProductResources(std::span<const std::uint8_t> stub, const ProductDetails& details);

struct ResourceReport {
  bool isPeImage = false;
  std::string problem; // why the resources could not be read; empty when they could
  std::optional<std::string> manifest;
  std::string iconGroup; // the first icon group's name or number
  std::vector<pe::IconGroupEntry> icons;
  std::optional<pe::VersionInfo> version;
};

// What the program at the start of `file` carries; never throws for a damaged file.
ResourceReport ReadResources(std::span<const std::uint8_t> file);

} // namespace setup::pkgtool
