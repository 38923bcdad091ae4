// The .ico reader on arbitrary bytes: every image it takes lies inside the file, and the images
// written back as an .ico file and as a program's icon group read back the same.
#include "pe/icon_resources.h"

#include <cstdlib>

using namespace setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<pe::IconImage> images;
  try {
    images = pe::ParseIconFile(std::span<const std::uint8_t>(data, size));
  } catch (const pe::EPeFormatError&) {
    return 0;
  }
  std::size_t total = 0;
  for (const pe::IconImage& image : images)
    total += image.data.size();
  if (images.empty() || total > size)
    std::abort(); // an image from outside the file, or one file byte copied twice
  std::vector<pe::IconImage> back = pe::ParseIconFile(pe::EncodeIconFile(images));
  if (back.size() != images.size())
    std::abort();
  for (std::size_t i = 0; i < images.size(); ++i)
    if (back[i].data != images[i].data || back[i].width != images[i].width ||
        back[i].bitCount != images[i].bitCount)
      std::abort();
  pe::ResourceTree tree;
  pe::SetIcons(tree, images);
  auto groups = tree.OfType(pe::kTypeGroupIcon);
  if (groups.size() != 1 || pe::ParseIconGroup(groups[0].second->bytes).size() != images.size())
    std::abort();
  return 0;
}
