// Small but well-formed PE images, 64-bit (PE32+) or 32-bit (PE32), for the host tests of the PE
// layer and pkgtool, laid out the way the MinGW linker lays out the loader (code, data,
// resources, base relocations), with switches for the layouts pkgtool must refuse.
#pragma once

#include "pe/resource_tree.h"

#include <optional>
#include <string>
#include <vector>

namespace setup::test {

struct PeSectionLayout {
  std::string name;
  pe::Bytes data;                       // the section's bytes, unless `tree` is set
  std::optional<pe::ResourceTree> tree; // set: this is the resource section, encoded in place
  bool relocations = false;             // the base relocation directory points here
  std::uint32_t characteristics = 0x40000040;
  bool rawResources = false; // `data` is the resource section, laid out by hand
};

struct PeLayout {
  std::vector<PeSectionLayout> sections;
  std::uint32_t sizeOfHeaders = 0x400;
  bool pe32 = false;                    // a 32-bit (i386) image instead of x86-64
  bool signedImage = false;             // a certificate directory entry
  std::optional<std::size_t> debugInto; // the debug directory points into this section
  pe::Bytes overlay;                    // bytes behind the last section
  // The file header's fields; by default those of an executable for `pe32`'s architecture.
  std::optional<std::uint16_t> machine;         // 0x14C i386, 0x8664 x86-64, 0x1C4 ARM, ...
  std::optional<std::uint16_t> characteristics; // 0x2000: a DLL
  std::uint16_t subsystem = 2;                  // 2 Windows GUI, 3 console, 1 native, 10 EFI
};

// Where MakePeImage places the first section.
inline constexpr std::uint32_t kFirstSectionRva = 0x1000;

pe::Bytes MakePeImage(const PeLayout& layout);

// An icon image as .ico files store it: a 32-bit DIB of `side` pixels filled with `shade`.
pe::Bytes IconBitmap(unsigned side, std::uint8_t shade);

// A resource tree like the loader's: a manifest, one icon group of two icons, a version and
// the loader's mark.
pe::ResourceTree SampleResources();

// Adds the mark that makes a program a loader stub to pkgtool (a raw data resource).
void PutLoaderMark(pe::ResourceTree& tree);

// The usual stub: .text, .data, .rsrc (SampleResources), .reloc.
PeLayout SampleStubLayout();

// A program to pack as an engine: a .text section of `codeSize` bytes of SampleEngine and, when
// `manifest` is given, a resource section holding it.
pe::Bytes SampleEngineImage(std::size_t codeSize, const std::string& manifest = "");

// A program whose resources hold `languages` language entries under each of two names of
// `nameLength` characters, every entry leading to the one data entry: with the defaults about
// 300 KB that, read with a copy of the name for every entry, ask for a gigabyte.
pe::Bytes NameHeavyImage(std::uint16_t languages = 3000, std::uint16_t nameLength = 0xFFFF);

} // namespace setup::test
