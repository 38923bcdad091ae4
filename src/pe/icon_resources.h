// Icons: the images of an .ico file, and the icon group (RT_GROUP_ICON) with its icons
// (RT_ICON) that a program carries in its resources.
#pragma once

#include "pe/byte_access.h"
#include "pe/resource_tree.h"

#include <span>
#include <vector>

namespace setup::pe {

struct IconImage {
  unsigned width = 0; // in pixels, 1 to 256
  unsigned height = 0;
  std::uint8_t colorCount = 0; // palette entries; 0 for 256 or more
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 0;
  Bytes data; // a PNG file, or a DIB with its AND mask
};

// The images of an .ico file. Throws EPeFormatError when the file is empty, is no icon file,
// or an image lies outside it or is neither a PNG nor a bitmap.
std::vector<IconImage> ParseIconFile(std::span<const std::uint8_t> file);

// An .ico file of `images` (for tests and for extracting a program's icon).
Bytes EncodeIconFile(const std::vector<IconImage>& images);

struct IconGroupEntry {
  unsigned width = 0;
  unsigned height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t size = 0;
  std::uint16_t iconId = 0;
};

// The entries of an RT_GROUP_ICON resource.
std::vector<IconGroupEntry> ParseIconGroup(std::span<const std::uint8_t> group);

// Replaces all icon groups and icons of `tree` by one group of `images` (icons numbered from 1),
// under the first group's name and language (1, US English when there was none).
void SetIcons(ResourceTree& tree, const std::vector<IconImage>& images);

} // namespace setup::pe
