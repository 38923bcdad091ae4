// Product resources for pkgtool build and inspect: the version information built from the
// command line's details, applied to the stub with the PE layer, and read back from any file.
#include "product_resources.h"

#include "languages.h"
#include "package_text.h"
#include "pe/pe_image.h"
#include "text/code_page.h"
#include "text/hex.h"
#include "text/unicode.h"

namespace setup::pkgtool {

namespace {

// A resource key holds either a UTF-16 name or a 16-bit number; both become text, the number in
// decimal.
std::string KeyText(const pe::ResourceKey& key) {
  if (std::holds_alternative<std::u16string>(key))
    return Utf16ToUtf8Replacing(std::get<std::u16string>(key));
  return std::to_string(std::get<std::uint16_t>(key));
}

} // namespace

pe::VersionInfo MakeVersionInfo(const ProductDetails& d) {
  pe::VersionInfo info;
  info.language = d.languageId;
  info.codePage = d.codePage;
  info.fileVersion = info.productVersion = d.version.value_or(pe::VersionNumber{});
  std::string version = info.fileVersion.Text();
  info.strings = {
      {"CompanyName", d.company.value_or("")},
      {"FileDescription", d.description.value_or(d.appName + " Setup")},
      {"FileVersion", version},
      {"LegalCopyright", d.copyright.value_or("")},
      {"OriginalFilename", d.originalFilename},
      {"ProductName", d.productName.value_or(d.appName)},
      {"ProductVersion", version},
  };
  return info;
}

pe::Bytes ApplyProductResources(std::span<const std::uint8_t> stub, const ProductDetails& details) {
  pe::PeImage image(stub);
  // A stub without resources starts from an empty tree. Otherwise its own tree is edited, so
  // without a new icon the stub's icons stay as they are.
  pe::ResourceTree tree = image.Resources().value_or(pe::ResourceTree{});
  pe::SetVersionInfo(tree, MakeVersionInfo(details));
  if (details.icon)
    pe::SetIcons(tree, *details.icon);
  return image.WithResources(tree);
}

// Fills the report step by step, taking the first manifest, icon group and version resource found.
// A format error ends the reading but keeps what was already stored, so a report can hold a
// manifest together with a problem text.
ResourceReport ReadResources(std::span<const std::uint8_t> file) {
  ResourceReport report;
  report.isPeImage = pe::LooksLikePeImage(file);
  if (!report.isPeImage)
    return report;
  try {
    std::optional<pe::ResourceTree> tree = pe::PeImage(file).Resources();
    if (!tree)
      return report;
    for (const auto& [id, data] : tree->OfType(pe::kTypeManifest)) {
      report.manifest = std::string(data->bytes.begin(), data->bytes.end());
      break;
    }
    for (const auto& [id, data] : tree->OfType(pe::kTypeGroupIcon)) {
      // The name is stored before the group is parsed, so it stays in the report if parsing
      // throws.
      report.iconGroup = KeyText(id.name);
      report.icons = pe::ParseIconGroup(data->bytes);
      break;
    }
    for (const auto& [id, data] : tree->OfType(pe::kTypeVersion)) {
      report.version = pe::DecodeVersionInfo(data->bytes);
      break;
    }
  } catch (const pe::EPeFormatError& error) {
    report.problem = std::string(error.Text());
  }
  return report;
}

std::optional<TextsRecord> RecordedTexts(const ResourceReport& resources) {
  if (!resources.version)
    return std::nullopt;
  // Translations in other code pages are passed over, not treated as an error: with 1200 first and
  // 932 second, the record is 932 with the second one's language.
  for (const auto& [language, codePage] : resources.version->translations)
    if (IsSupportedCodePage(codePage))
      return TextsRecord{codePage, language};
  return std::nullopt;
}

const char* ReadingCodePage::FromName() const {
  switch (from) {
  case From::kOption:
    return "--codepage";
  case From::kPackage:
    return "package";
  case From::kDefault:
    break;
  }
  return "default";
}

std::string ReadingCodePage::Explained() const {
  if (from == From::kOption)
    return "--codepage";
  if (from == From::kDefault)
    return "the default: the package records none";
  // Only kPackage gets this far, and ChooseReadingCodePage sets that only with a record present,
  // so the dereference of recorded below relies on it. A language missing from the table is shown
  // by its id in hex.
  std::string language;
  if (const Language* known = LanguageOfId(recorded->languageId))
    language = std::string(known->description) + ", " + std::string(known->Tag());
  else
    language = "language 0x" + UpperHex(recorded->languageId, 4);
  return "recorded in the package: " + language;
}

ReadingCodePage ChooseReadingCodePage(const ResourceReport& resources,
                                      const std::optional<unsigned>& option) {
  std::optional<TextsRecord> recorded = RecordedTexts(resources);
  // The option wins over the record, but the record is still returned beside it: option 1252 on a
  // package recording 932 gives code page 1252, from kOption, with 932 in recorded. Only the
  // option needs checking, because RecordedTexts has already dropped unsupported code pages.
  if (option)
    return {CheckedCodePage(*option), ReadingCodePage::From::kOption, recorded};
  if (recorded)
    return {recorded->codePage, ReadingCodePage::From::kPackage, recorded};
  return {kDefaultCodePage, ReadingCodePage::From::kDefault, std::nullopt};
}

} // namespace setup::pkgtool
