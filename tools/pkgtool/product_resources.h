// The resources that make a package look like the user's product: the icon and the version
// information written into the stub, and a report of what a file carries (manifest, icon
// sizes, version information) for inspect.
//
// The version information also records the language and the code page of the package's texts,
// in its translation (and its string table's key and its resource's language): Windows' own
// version API and Explorer read them there, a signature covers them, and every package built
// from a real stub carries version information anyway. Packages written before, whose
// translation names UTF-16 (1200), record nothing.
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
  std::uint16_t languageId = pe::kLanguageUsEnglish; // the language of the package's texts
  std::uint16_t codePage = 1252;                     // and their code page, recorded
};

// The version information `details` asks for, in the texts' language and code page.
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

// The language and code page a package records for its texts.
struct TextsRecord {
  unsigned codePage;
  std::uint16_t languageId;
};

// The first translation of the version information whose code page is one pkgtool writes;
// nullopt for a file without one (a package built before the record, or by another tool).
std::optional<TextsRecord> RecordedTexts(const ResourceReport& resources);

// The code page a command reads a package's texts in, and where it came from.
struct ReadingCodePage {
  enum class From { kOption, kPackage, kDefault };
  unsigned codePage;
  From from;
  std::optional<TextsRecord> recorded;

  // "--codepage", "package" or "default", as the JSON says it.
  const char* FromName() const;
  // For the text report: "recorded in the package (Japanese, ja-JP)", "--codepage", or "the
  // default: the package records none".
  std::string Explained() const;
};

// --codepage when given (`option`, checked), else the package's record, else the default 1252.
ReadingCodePage ChooseReadingCodePage(const ResourceReport& resources,
                                      const std::optional<unsigned>& option);

} // namespace setup::pkgtool
