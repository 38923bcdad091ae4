// The PE images of the tests, written field by field after the format, with the resource
// section encoded by the PE layer at the address it will have.
#include "pe_fixture.h"

#include "loader_mark.h"
#include "package_fixture.h"
#include "pe/icon_resources.h"
#include "pe/version_info.h"
#include "text/unicode.h"

#include <algorithm>
#include <string_view>

namespace setup::test {

namespace {

constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::size_t kPeHeader = 0x80;
// The four signature bytes and the 20-byte file header come first, so the optional header starts
// at 0x98.
constexpr std::size_t kOptionalHeader = kPeHeader + 4 + 20;

pe::Bytes Pattern(std::size_t size, std::uint8_t seed) {
  pe::Bytes bytes(size);
  // The sum wraps at 256. As 13 is odd, 256 bytes pass before the pattern repeats; seed 1 begins
  // 1, 14, 27.
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
  return bytes;
}

} // namespace

// The size follows from the side: 16 gives 40 header bytes, 1024 of pixels and 64 of mask, 1128 in
// all.
pe::Bytes IconBitmap(unsigned side, std::uint8_t shade) {
  pe::Bytes dib;
  // The height is doubled because an icon's bitmap counts the rows of the mask together with those
  // of the picture.
  for (std::uint32_t field : {40u, side, 2 * side})
    pe::Append32(dib, field);
  pe::Append16(dib, 1);
  pe::Append16(dib, 32);
  dib.resize(40, 0); // no compression, no palette
  dib.resize(40 + side * side * 4, shade);
  // A mask row has one bit per pixel, rounded up to whole 32-bit words: 4 bytes for a side of 16
  // or 32.
  dib.resize(dib.size() + side * ((side + 31) / 32 * 4), 0); // the AND mask: all opaque
  return dib;
}

// Fills the headers in a zeroed block, then appends the sections in order while writing their
// table entries, and last the totals known only then. The headers and 40 bytes per section must
// fit in sizeOfHeaders: with the default 0x400 a 64-bit image has its table at 392, which leaves
// room for 15 sections.
pe::Bytes MakePeImage(const PeLayout& layout) {
  pe::Bytes out(layout.sizeOfHeaders, 0);
  out[0] = 'M';
  out[1] = 'Z';
  pe::Put32(out, 0x3C, kPeHeader);
  out[kPeHeader] = 'P';
  out[kPeHeader + 1] = 'E';
  // With 16 data directories, behind 96 bytes of fields in PE32 and 112 in PE32+ (whose image
  // base and stack and heap sizes are 64-bit); the fields used here lie alike in both.
  const std::size_t optionalSize = layout.pe32 ? 224 : 240;
  const std::size_t directories = kOptionalHeader + (layout.pe32 ? 96 : 112);
  // i386 or x86-64 unless the layout names another machine
  pe::Put16(out, kPeHeader + 4, layout.machine.value_or(layout.pe32 ? 0x14C : 0x8664));
  pe::Put16(out, kPeHeader + 6, static_cast<std::uint16_t>(layout.sections.size()));
  pe::Put16(out, kPeHeader + 20, static_cast<std::uint16_t>(optionalSize));
  // Executable; 32-bit words, or large-address aware; unless the layout says otherwise.
  pe::Put16(out, kPeHeader + 22, layout.characteristics.value_or(layout.pe32 ? 0x102 : 0x22));
  pe::Put16(out, kOptionalHeader, layout.pe32 ? 0x10B : 0x20B);
  pe::Put32(out, kOptionalHeader + 32, kSectionAlignment);
  pe::Put32(out, kOptionalHeader + 36, kFileAlignment);
  pe::Put16(out, kOptionalHeader + 68, layout.subsystem);
  pe::Put32(out, kOptionalHeader + 60, layout.sizeOfHeaders);
  // The number of directories is the field right before them in both formats, so it is addressed
  // backwards from their start.
  pe::Put32(out, directories - 4, 16);

  std::uint32_t rva = kFirstSectionRva;
  std::uint32_t initialised = 0;
  std::size_t table = kOptionalHeader + optionalSize;
  for (std::size_t i = 0; i < layout.sections.size(); ++i) {
    const PeSectionLayout& section = layout.sections[i];
    // Resource data entries hold image addresses, not offsets in the section, so the tree can be
    // encoded only once the section's address is settled.
    pe::Bytes data = section.tree ? section.tree->Encode(rva) : section.data;
    std::size_t header = table + 40 * i;
    // A name field has 8 bytes: longer names are cut, shorter ones end in the zeros already there.
    std::copy_n(section.name.begin(), std::min<std::size_t>(section.name.size(), 8),
                out.begin() + header);
    pe::Put32(out, header + 8, static_cast<std::uint32_t>(data.size()));
    pe::Put32(out, header + 12, rva);
    // The table entry takes the unpadded size here and the padded one further down. A first
    // section of 0x1234 bytes lies at file offset 0x400, takes 0x1400 bytes in the file, and puts
    // the next section at address 0x3000.
    pe::PadTo(out, kFileAlignment);
    // Valid only after the padding above, which makes the current end of the file the section's
    // start.
    pe::Put32(out, header + 20, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), data.begin(), data.end());
    pe::PadTo(out, kFileAlignment);
    std::uint32_t raw = static_cast<std::uint32_t>(pe::AlignUp(data.size(), kFileAlignment));
    pe::Put32(out, header + 16, raw);
    pe::Put32(out, header + 36, section.characteristics);
    initialised += raw;
    // Reads rva by reference, so its calls must come before rva moves on to the next section.
    auto directory = [&](std::size_t index, std::uint32_t size) {
      pe::Put32(out, directories + 8 * index, rva);
      pe::Put32(out, directories + 8 * index + 4, size);
    };
    if (section.tree || section.rawResources)
      directory(2, static_cast<std::uint32_t>(data.size()));
    if (section.relocations)
      directory(5, static_cast<std::uint32_t>(data.size()));
    // An unset debugInto equals no index. The 28 bytes are the size of one debug directory entry.
    if (layout.debugInto == i)
      directory(6, 28);
    rva += static_cast<std::uint32_t>(pe::AlignUp(data.size(), kSectionAlignment));
  }
  pe::Put32(out, kOptionalHeader + 8, initialised);
  // After the loop rva is the aligned end of the last section, which is the size of the image in
  // memory.
  pe::Put32(out, kOptionalHeader + 56, rva);
  if (layout.signedImage) {
    // The certificate directory holds a file offset, unlike the others, which hold image
    // addresses. Taken before the overlay is added, it points at the overlay's first byte.
    pe::Put32(out, directories + 8 * 4, static_cast<std::uint32_t>(out.size()));
    pe::Put32(out, directories + 8 * 4 + 4, 8);
  }
  out.insert(out.end(), layout.overlay.begin(), layout.overlay.end());
  return out;
}

pe::ResourceTree SampleResources() {
  pe::ResourceTree tree;
  std::string manifest = "<assembly manifestVersion=\"1.0\"/>";
  tree.Put({pe::kTypeManifest, std::uint16_t{1}, pe::kLanguageUsEnglish},
           {pe::Bytes(manifest.begin(), manifest.end()), 0});
  std::vector<pe::IconImage> icons;
  for (unsigned side : {16u, 32u})
    icons.push_back({side, side, 0, 1, 32, IconBitmap(side, 0x7F)});
  pe::SetIcons(tree, icons);
  pe::VersionInfo version;
  version.fileVersion = version.productVersion = pe::VersionNumber::Parse("1.0.0.0");
  version.strings = {{"ProductName", "setup loader"}};
  pe::SetVersionInfo(tree, version);
  PutLoaderMark(tree);
  return tree;
}

void PutLoaderMark(pe::ResourceTree& tree) {
  std::string_view mark = SETUP_LOADER_MARK_TEXT;
  // The data is the mark's text without a closing zero, as the string_view ends before it.
  tree.Put(
      {std::uint16_t{10}, Utf8OrLatin1ToUtf16(SETUP_LOADER_MARK_NAME_TEXT), pe::kLanguageUsEnglish},
      {pe::Bytes(mark.begin(), mark.end()), 0});
}

PeLayout SampleStubLayout() {
  PeLayout layout;
  // Empty braces in the third place leave the tree unset, so the bytes before them are used. Only
  // .rsrc has a tree, and only .reloc sets the relocation directory.
  layout.sections = {{".text", Pattern(0x1234, 1), {}, false, 0x60000020},
                     {".data", Pattern(0x300, 2), {}, false, 0xC0000040},
                     {".rsrc", {}, SampleResources(), false, 0x40000040},
                     {".reloc", Pattern(0x48, 3), {}, true, 0x42000040}};
  return layout;
}

pe::Bytes SampleEngineImage(std::size_t codeSize, const std::string& manifest) {
  PeLayout layout;
  layout.sections = {{".text", SampleEngine(codeSize), {}, false, 0x60000020}};
  // Without a manifest there is no resource section at all, and the resource directory stays zero.
  if (!manifest.empty()) {
    pe::ResourceTree tree;
    tree.Put({pe::kTypeManifest, std::uint16_t{1}, pe::kLanguageUsEnglish},
             {pe::Bytes(manifest.begin(), manifest.end()), 0});
    layout.sections.push_back({".rsrc", {}, tree, false, 0x40000040});
  }
  return MakePeImage(layout);
}

pe::Bytes NameHeavyImage(std::uint16_t languages, std::uint16_t nameLength) {
  // The root lists one type (10, raw data) with two named entries; each name has a language
  // table of its own (a table reached twice is refused anyway), and every language entry of
  // both leads to the one data entry behind the tables, then come the names.
  constexpr std::uint32_t kHighBit = 0x80000000u, kTypeTable = 24, kLanguageTables = 56;
  // A table is 16 bytes and 8 per entry. With the defaults each language table takes 24016 bytes,
  // the data entry lies at 48088, the names start at 48112, and the section is 310256 bytes long.
  const std::uint32_t tableSize = 16 + 8u * languages;
  const std::uint32_t dataEntry = kLanguageTables + 2 * tableSize;
  const std::uint32_t names = dataEntry + 16 + 8;
  pe::Bytes section(names + 2 * (2 + 2u * nameLength), 0);
  pe::Put16(section, 14, 1);
  pe::Put32(section, 16, 10);
  pe::Put32(section, 20, kTypeTable | kHighBit);
  // Offset 12 of a table counts its named entries and offset 14 those with a number. Here both
  // entries are named, while the root and the language tables use numbers.
  pe::Put16(section, kTypeTable + 12, 2);
  for (std::uint32_t n = 0; n < 2; ++n) {
    std::uint32_t name = names + n * (2 + 2u * nameLength);
    std::uint32_t table = kLanguageTables + n * tableSize;
    // The high bit marks the first word as the offset of a name and the second as the offset of a
    // further table. The language entries below leave it clear, which makes them lead to data.
    pe::Put32(section, kTypeTable + 16 + 8 * n, name | kHighBit);
    pe::Put32(section, kTypeTable + 20 + 8 * n, table | kHighBit);
    pe::Put16(section, name, nameLength);
    // One name is all A and the other all B, so they differ and stand in ascending order, as the
    // format wants.
    for (std::uint32_t i = 0; i < nameLength; ++i)
      pe::Put16(section, name + 2 + 2 * i, static_cast<std::uint16_t>('A' + n));
    pe::Put16(section, table + 14, languages);
    for (std::uint32_t i = 0; i < languages; ++i) {
      pe::Put32(section, table + 16 + 8 * i, i);
      pe::Put32(section, table + 20 + 8 * i, dataEntry);
    }
  }
  // This is an image address, while the offsets above count from the section's start. It holds
  // only because .rsrc is the first section below and so lies at kFirstSectionRva.
  pe::Put32(section, dataEntry, kFirstSectionRva + dataEntry + 16); // 4 bytes of data
  pe::Put32(section, dataEntry + 4, 4);
  PeLayout layout;
  layout.sections = {{".rsrc", section, {}, false, 0x40000040},
                     {".text", SampleEngine(3000), {}, false, 0x60000020}};
  // There is no tree to set the resource directory, so this flag does it.
  layout.sections[0].rawResources = true;
  return MakePeImage(layout);
}

} // namespace setup::test
