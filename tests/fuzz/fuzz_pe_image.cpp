// The PE reader on arbitrary bytes as a stub: headers, sections, data directories, the resource
// tree and what inspect reads from it, then the rewrite with that tree, which must read back.
#include "pe/icon_resources.h"
#include "pe/pe_image.h"
#include "pe/version_info.h"

#include <cstdlib>

using namespace setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> file(data, size);
  try {
    pe::PeImage image(file);
    std::optional<pe::ResourceTree> tree = image.Resources();
    if (!tree)
      return 0;
    for (const auto& [id, resource] : tree->OfType(pe::kTypeGroupIcon))
      (void)pe::ParseIconGroup(resource->bytes);
    for (const auto& [id, resource] : tree->OfType(pe::kTypeVersion))
      (void)pe::DecodeVersionInfo(resource->bytes);
    pe::Bytes rewritten = image.WithResources(*tree);
    // What the rewrite writes is an image this reader takes, with the same resources.
    pe::PeImage again(rewritten);
    std::optional<pe::ResourceTree> back = again.Resources();
    if (tree->Empty() ? back && !back->Empty()
                      : !back || back->Encode(0x1000) != tree->Encode(0x1000))
      std::abort();
  } catch (const pe::EPeFormatError&) {
  }
  return 0;
}
