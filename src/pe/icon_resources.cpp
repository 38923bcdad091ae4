// An .ico file is a directory (reserved 0, type 1, count, then 16-byte entries giving each
// image's size, colour depth and place in the file) followed by the images. In a program the
// directory becomes an RT_GROUP_ICON resource with 14-byte entries that name an RT_ICON resource
// instead of a file offset; the images become those RT_ICON resources unchanged.
#include "pe/icon_resources.h"

#include <algorithm>
#include <cstring>

namespace setup::pe {

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kFileEntrySize = 16;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;

// One byte of size in the directories; 0 stands for 256.
unsigned SideFromByte(std::uint8_t side) {
  return side == 0 ? 256 : side;
}
std::uint8_t SideToByte(unsigned side) {
  return static_cast<std::uint8_t>(side >= 256 ? 0 : side);
}

bool IsPng(std::span<const std::uint8_t> data) {
  return data.size() >= 8 + 25 && std::memcmp(data.data(), kPngSignature, 8) == 0;
}

// The image's own colour depth, for entries that leave it 0 (as many PNG entries do).
std::uint16_t BitCountOf(std::span<const std::uint8_t> data) {
  if (IsPng(data))
    return 32;
  return Read16(data, 14, "an icon bitmap's header");
}

// The directory's head and the first 12 bytes of each entry, the same in files and groups;
// what follows each entry (a file offset, or an icon's number) is left to `tail`.
template <typename Tail> Bytes IconDirectory(const std::vector<IconImage>& images, Tail tail) {
  Bytes out;
  Append16(out, 0);
  Append16(out, kIconType);
  Append16(out, static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    out.push_back(SideToByte(image.width));
    out.push_back(SideToByte(image.height));
    out.push_back(image.colorCount);
    out.push_back(0);
    Append16(out, image.planes);
    Append16(out, image.bitCount);
    Append32(out, static_cast<std::uint32_t>(image.data.size()));
    tail(out, i);
  }
  return out;
}

} // namespace

std::vector<IconImage> ParseIconFile(std::span<const std::uint8_t> file) {
  if (file.empty())
    throw EPeFormatError("the icon file is empty");
  if (file.size() < kDirectorySize || Read16(file, 0, "the icon directory") != 0 ||
      Read16(file, 2, "the icon directory") != kIconType)
    throw EPeFormatError("not an icon file (.ico): its first bytes are not an icon directory");
  std::uint16_t count = Read16(file, 4, "the icon directory");
  if (count == 0)
    throw EPeFormatError("the icon file holds no image");
  std::uint64_t imagesStart = kDirectorySize + std::uint64_t{count} * kFileEntrySize;
  if (imagesStart > file.size())
    throw EPeFormatError("the icon file is cut short inside its directory");
  std::vector<IconImage> images;
  std::uint64_t imageBytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = kDirectorySize + i * kFileEntrySize;
    IconImage image;
    image.width = SideFromByte(file[at]);
    image.height = SideFromByte(file[at + 1]);
    image.colorCount = file[at + 2];
    image.planes = Read16(file, at + 4, "an icon entry");
    image.bitCount = Read16(file, at + 6, "an icon entry");
    std::uint32_t size = Read32(file, at + 8, "an icon entry");
    std::uint32_t offset = Read32(file, at + 12, "an icon entry");
    std::string which = "image " + std::to_string(i + 1) + " of the icon file";
    if (size == 0 || offset < imagesStart || offset > file.size() || size > file.size() - offset)
      throw EPeFormatError(which + " lies outside the file (damaged or cut short)");
    // Images do not share bytes; entries that overlap would copy the file once each.
    imageBytes += size;
    if (imageBytes > file.size() - imagesStart)
      throw EPeFormatError(which + " overlaps another image (damaged)");
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    bool bitmap = size >= kBitmapInfoHeaderSize &&
                  Read32(image.data, 0, "an icon bitmap") == kBitmapInfoHeaderSize;
    if (!IsPng(image.data) && !bitmap)
      throw EPeFormatError(which + " is neither a PNG nor a bitmap (damaged)");
    if (image.bitCount == 0)
      image.bitCount = BitCountOf(image.data);
    image.planes = 1;
    images.push_back(std::move(image));
  }
  return images;
}

Bytes EncodeIconFile(const std::vector<IconImage>& images) {
  auto offset = static_cast<std::uint32_t>(kDirectorySize + kFileEntrySize * images.size());
  Bytes out = IconDirectory(images, [&](Bytes& entry, std::size_t i) {
    Append32(entry, offset);
    offset += static_cast<std::uint32_t>(images[i].data.size());
  });
  for (const IconImage& image : images)
    out.insert(out.end(), image.data.begin(), image.data.end());
  return out;
}

std::vector<IconGroupEntry> ParseIconGroup(std::span<const std::uint8_t> group) {
  std::uint16_t count = Read16(group, 4, "an icon group");
  RequireRange(group, kDirectorySize, std::uint64_t{count} * kGroupEntrySize, "an icon group");
  std::vector<IconGroupEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = kDirectorySize + i * kGroupEntrySize;
    entries.push_back({SideFromByte(group[at]), SideFromByte(group[at + 1]),
                       Read16(group, at + 6, "an icon group"),
                       Read32(group, at + 8, "an icon group"),
                       Read16(group, at + 12, "an icon group")});
  }
  return entries;
}

void SetIcons(ResourceTree& tree, const std::vector<IconImage>& images) {
  auto groups = tree.OfType(kTypeGroupIcon);
  ResourceId groupId{kTypeGroupIcon, std::uint16_t{1}, kLanguageUsEnglish};
  if (!groups.empty())
    groupId = groups.front().first;
  tree.RemoveType(kTypeGroupIcon);
  tree.RemoveType(kTypeIcon);
  Bytes group = IconDirectory(images, [](Bytes& entry, std::size_t i) {
    Append16(entry, static_cast<std::uint16_t>(i + 1)); // the icon's number
  });
  for (std::size_t i = 0; i < images.size(); ++i)
    tree.Put({kTypeIcon, static_cast<std::uint16_t>(i + 1), groupId.language}, {images[i].data, 0});
  tree.Put(groupId, {group, 0});
}

} // namespace setup::pe
