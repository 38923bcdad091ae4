// Product resources for pkgtool build and inspect: the version information built from the
// command line's details, applied to the stub with the PE layer, and read back from any file.
#include "product_resources.h"

#include "pe/pe_image.h"
#include "pe/utf16.h"

namespace setup::pkgtool {

namespace {

std::string KeyText(const pe::ResourceKey& key) {
  if (std::holds_alternative<std::u16string>(key))
    return pe::ToUtf8(std::get<std::u16string>(key));
  return std::to_string(std::get<std::uint16_t>(key));
}

} // namespace

pe::VersionInfo MakeVersionInfo(const ProductDetails& d) {
  pe::VersionInfo info;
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
  pe::ResourceTree tree = image.Resources().value_or(pe::ResourceTree{});
  pe::VersionInfo info = MakeVersionInfo(details);
  auto existing = tree.OfType(pe::kTypeVersion);
  if (!existing.empty())
    info.language = existing.front().first.language;
  pe::SetVersionInfo(tree, info);
  if (details.icon)
    pe::SetIcons(tree, *details.icon);
  return image.WithResources(tree);
}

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

} // namespace setup::pkgtool
