// The PE layer: the resource tree, the image rewrite and its refusals, the checksum, version
// information and icon files.
#include "pe/icon_resources.h"
#include "pe/pe_image.h"
#include "pe/version_info.h"
#include "pe_fixture.h"

#include <gtest/gtest.h>

namespace setup::pe {
namespace {

std::uint32_t Field32(const Bytes& file, std::size_t at) {
  return Read32(file, at, "test");
}

std::size_t OptionalHeader(const Bytes& file) {
  return Field32(file, 0x3C) + 24;
}

const Section* Find(const PeImage& image, const std::string& name) {
  for (const Section& s : image.Sections())
    if (s.name == name)
      return &s;
  return nullptr;
}

TEST(ResourceTreeTest, EncodesInDirectoryOrderAndReadsBack) {
  ResourceTree tree = test::SampleResources();
  tree.Put({u"ZETA", u"Named", 7}, {{1, 2, 3}, 1252});
  tree.Put({std::uint16_t{2}, std::uint16_t{9}, 0}, {{4}, 0});
  tree.Put({u"ALPHA", std::uint16_t{1}, 0}, {{}, 0}); // an empty resource is still listed
  Bytes encoded = tree.Encode(0x5000);
  ResourceTree back = ResourceTree::Parse(encoded, 0x5000);
  EXPECT_EQ(back.Encode(0x5000), encoded);
  // Named types come first, sorted, then numbered ones in ascending order.
  std::uint16_t named = Read16(encoded, 12, "test"), numbered = Read16(encoded, 14, "test");
  EXPECT_EQ(named, 2);
  EXPECT_EQ(numbered, 6); // 2, icon, raw data (the loader's mark), group icon, version, manifest
  std::uint32_t firstName = Read32(encoded, 16, "test") & 0x7FFFFFFF;
  EXPECT_EQ(Read16(encoded, firstName, "test"), 5); // "ALPHA" before "ZETA"
  EXPECT_EQ(Read16(encoded, firstName + 2, "test"), 'A');
  EXPECT_EQ(Read32(encoded, 16 + 2 * 8, "test"), 2u); // the first numbered type
  ASSERT_EQ(back.OfType(2).size(), 1u);
  EXPECT_EQ(back.OfType(2)[0].second->bytes, Bytes{4});
}

TEST(ResourceTreeTest, DamagedDirectoriesAreRefused) {
  Bytes good = test::SampleResources().Encode(0x3000);
  struct Row {
    const char* name;
    std::size_t at;
    std::uint32_t value;
  } rows[] = {
      {"entry count past the end", 14, 0x7FFF},
      {"subdirectory past the end", 20, 0x80000000u | 0xFFFF0},
      {"data where a directory belongs", 20, 0x10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bad = good;
    if (row.at == 14)
      Put16(bad, row.at, static_cast<std::uint16_t>(row.value));
    else
      Put32(bad, row.at, row.value);
    EXPECT_THROW(ResourceTree::Parse(bad, 0x3000), EPeFormatError);
  }
  EXPECT_THROW(ResourceTree::Parse(good, 0x9000), EPeFormatError); // data before the section
  EXPECT_THROW(ResourceTree::Parse(Bytes(good.begin(), good.begin() + 40), 0x3000), EPeFormatError);
}

// Each resource keeps its own copy of its data and names, so entries that share them would cost
// many times the section; a section as linkers write it costs no more than itself.
TEST(ResourceTreeTest, EntriesThatShareNamesOrDataAreRefused) {
  const std::pair<Bytes, const char*> rows[] = {
      {test::NameHeavyImage(), "names and data add up to more than their section holds"},
      // Empty names: the entries alone, 6000 of them, each with no data entry of its own.
      {test::NameHeavyImage(3000, 0), "lists more resources than its section holds"},
  };
  for (const auto& [file, hint] : rows) {
    SCOPED_TRACE(hint);
    try {
      PeImage(file).Resources();
      ADD_FAILURE() << "accepted";
    } catch (const EPeFormatError& error) {
      EXPECT_NE(error.Text().find(hint), std::string_view::npos) << error.Text();
    }
  }

  // Two names of the longest length, each stored once; and a named icon group in 30 languages
  // beside its icons, as a program translated into many languages carries it.
  ResourceTree tree = test::SampleResources();
  for (char16_t c : {u'A', u'B'})
    tree.Put({std::uint16_t{10}, std::u16string(0xFFFF, c), kLanguageUsEnglish}, {{1, 2, 3, 4}, 0});
  ResourceData group = *tree.OfType(kTypeGroupIcon).at(0).second;
  for (std::uint16_t language = 0x401; language < 0x401 + 30; ++language)
    tree.Put({kTypeGroupIcon, u"MAINICON", language}, group);
  Bytes encoded = tree.Encode(0x3000);
  EXPECT_EQ(ResourceTree::Parse(encoded, 0x3000).Encode(0x3000), encoded);
}

// Names are charged in bytes, two for each UTF-16 character, as the tree keeps them: two names
// of 45 characters under 4 languages each take 8 * (90 + 4) = 752 bytes, more than the section
// of 512 bytes that holds them once; counted in characters they would seem to take 392 and pass.
// With names of 20 characters they take 352 bytes and are read.
TEST(ResourceTreeTest, NamesAreChargedInBytes) {
  struct Row {
    std::uint16_t nameLength;
    bool accepted;
  } rows[] = {{20, true}, {45, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nameLength);
    Bytes file = test::NameHeavyImage(/*languages=*/4, row.nameLength);
    PeImage image(file);
    const Section* rsrc = Find(image, ".rsrc");
    ASSERT_NE(rsrc, nullptr);
    std::uint64_t resources = 2 * 4, data = 4;
    std::uint64_t inBytes = resources * (2 * row.nameLength + data);
    std::uint64_t inCharacters = resources * (row.nameLength + data);
    ASSERT_LE(inCharacters, rsrc->rawSize); // a count in characters passes both rows
    ASSERT_EQ(inBytes <= rsrc->rawSize, row.accepted);
    if (row.accepted) {
      EXPECT_EQ(image.Resources()->OfType(10).size(), resources);
    } else {
      try {
        image.Resources();
        ADD_FAILURE() << "accepted";
      } catch (const EPeFormatError& error) {
        EXPECT_NE(error.Text().find("names and data add up to more than their section holds"),
                  std::string_view::npos)
            << error.Text();
      }
    }
  }
}

// Rewrites `stub` with one more resource and checks where every part went.
void ExpectResourcesLastAndRelocationsMoved(const Bytes& stub) {
  PeImage before(stub);
  ResourceTree tree = *before.Resources();
  tree.Put({std::uint16_t{10}, std::uint16_t{1}, kLanguageUsEnglish}, {Bytes(9000, 0xAB), 0});
  Bytes out = before.WithResources(tree);

  PeImage after(out);
  ASSERT_EQ(after.Sections().size(), 4u);
  EXPECT_EQ(after.Sections()[2].name, ".reloc");
  EXPECT_EQ(after.Sections()[3].name, ".rsrc");
  const Section& oldRsrc = *Find(before, ".rsrc");
  const Section& oldReloc = *Find(before, ".reloc");
  const Section& reloc = after.Sections()[2];
  const Section& rsrc = after.Sections()[3];
  EXPECT_EQ(reloc.virtualAddress, oldRsrc.virtualAddress);
  EXPECT_EQ(reloc.rawPointer, oldRsrc.rawPointer);
  EXPECT_TRUE(std::equal(out.begin() + reloc.rawPointer,
                         out.begin() + reloc.rawPointer + reloc.rawSize,
                         stub.begin() + oldReloc.rawPointer));
  EXPECT_EQ(after.Directory(5).rva, reloc.virtualAddress);
  EXPECT_EQ(after.Directory(5).size, before.Directory(5).size);
  EXPECT_EQ(after.Directory(2).rva, rsrc.virtualAddress);
  EXPECT_EQ(after.Directory(2).size, rsrc.virtualSize);
  EXPECT_GT(rsrc.virtualAddress, reloc.virtualAddress);
  EXPECT_EQ(rsrc.rawPointer + rsrc.rawSize, out.size());
  EXPECT_EQ(rsrc.rawPointer % 0x200, 0u);
  std::size_t optional = OptionalHeader(out);
  EXPECT_EQ(Field32(out, optional + 56),
            (rsrc.virtualAddress + rsrc.virtualSize + 0xFFF) & ~0xFFFu);
  EXPECT_EQ(Field32(out, optional + 8),
            Field32(stub, optional + 8) - oldRsrc.rawSize + rsrc.rawSize);
  EXPECT_EQ(Field32(out, optional + 64), PeChecksum(out, optional + 64));
  EXPECT_EQ(after.Resources()->Encode(rsrc.virtualAddress), tree.Encode(rsrc.virtualAddress));
  // The code in front is untouched, and so is the marker area.
  EXPECT_TRUE(
      std::equal(stub.begin() + 0x400, stub.begin() + oldRsrc.rawPointer, out.begin() + 0x400));
  EXPECT_TRUE(std::all_of(out.begin() + 0x30, out.begin() + 0x3C, [](auto b) { return b == 0; }));
  // Rewriting again from the result gives the same bytes.
  EXPECT_EQ(after.WithResources(tree), out);
}

// For both layouts the loader is built in: PE32+ (x64) and PE32 (x86), whose data directories
// lie 16 bytes earlier.
TEST(PeImageTest, RewritePutsResourcesLastAndMovesTheRelocations) {
  for (bool pe32 : {false, true}) {
    SCOPED_TRACE(pe32 ? "PE32" : "PE32+");
    test::PeLayout layout = test::SampleStubLayout();
    layout.pe32 = pe32;
    ExpectResourcesLastAndRelocationsMoved(test::MakePeImage(layout));
  }
}

TEST(PeImageTest, StubWithoutResourcesGetsASection) {
  test::PeLayout layout = test::SampleStubLayout();
  layout.sections.erase(layout.sections.begin() + 2);
  Bytes stub = test::MakePeImage(layout);
  ASSERT_FALSE(PeImage(stub).Resources());
  Bytes out = PeImage(stub).WithResources(test::SampleResources());
  PeImage after(out);
  ASSERT_EQ(after.Sections().size(), 4u);
  EXPECT_EQ(after.Sections()[3].name, ".rsrc");
  EXPECT_EQ(after.Sections()[2].virtualAddress, PeImage(stub).Sections()[2].virtualAddress);
  EXPECT_EQ(after.Resources()->OfType(kTypeManifest).size(), 1u);
}

TEST(PeImageTest, LayoutsThatCannotBeRewrittenAreRefused) {
  struct Row {
    const char* name;
    test::PeLayout layout;
    const char* hint;
  };
  std::vector<Row> rows;
  {
    test::PeLayout layout = test::SampleStubLayout();
    layout.sections.push_back({".tls", Bytes(64, 1), {}, false, 0xC0000040});
    rows.push_back({"a section other than the relocations behind the resources", layout,
                    "'.tls' lies behind the resources"});
  }
  {
    test::PeLayout layout = test::SampleStubLayout();
    layout.sections.erase(layout.sections.begin() + 2);
    // The headers end right behind the three section headers: 0x188 + 3 * 40 = 0x200.
    layout.sizeOfHeaders = 0x200;
    rows.push_back({"no room for another section header", layout, "no room"});
  }
  {
    test::PeLayout layout = test::SampleStubLayout();
    layout.signedImage = true;
    layout.overlay = Bytes(8, 0);
    rows.push_back({"signed", layout, "signed"});
  }
  {
    test::PeLayout layout = test::SampleStubLayout();
    layout.overlay = Bytes(100, 0x11);
    rows.push_back({"data behind the last section", layout, "behind its last section"});
  }
  {
    test::PeLayout layout = test::SampleStubLayout();
    layout.debugInto = 3;
    rows.push_back({"another directory points into the relocations", layout, "data directory 6"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes stub = test::MakePeImage(row.layout);
    try {
      PeImage(stub).WithResources(test::SampleResources());
      ADD_FAILURE() << "accepted";
    } catch (const EPeFormatError& error) {
      EXPECT_NE(error.Text().find(row.hint), std::string_view::npos) << error.Text();
    }
  }
}

TEST(PeImageTest, DamagedHeadersAreRefused) {
  Bytes good = test::MakePeImage(test::SampleStubLayout());
  std::vector<std::pair<const char*, Bytes>> rows;
  rows.emplace_back("too short", Bytes(good.begin(), good.begin() + 0x30));
  rows.emplace_back("cut inside the section table", Bytes(good.begin(), good.begin() + 0x1A0));
  Bytes badMagic = good;
  Put16(badMagic, OptionalHeader(good), 0x999);
  rows.emplace_back("unknown optional header", badMagic);
  Bytes farSection = good;
  Put32(farSection, 0x188 + 20, 0x7FFFFFF0); // .text's data far behind the end
  rows.emplace_back("section data outside the file", farSection);
  Bytes peAtEnd = good;
  Put32(peAtEnd, 0x3C, 0xFFFFFFF0);
  rows.emplace_back("PE header offset outside the file", peAtEnd);
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    EXPECT_THROW(PeImage{bytes}, EPeFormatError);
  }
  EXPECT_FALSE(LooksLikePeImage(peAtEnd));
}

TEST(PeChecksumTest, FoldsCarriesSkipsItsFieldAndAddsTheLength) {
  // 0xFFFF + 0x0002 = 0x10001, folded to 0x0002; plus the length 4.
  EXPECT_EQ(PeChecksum(Bytes{0xFF, 0xFF, 0x02, 0x00}, 100), 6u);
  // An odd last byte counts as the low byte of a word.
  EXPECT_EQ(PeChecksum(Bytes{0x01, 0x00, 0x05}, 100), 1u + 5 + 3);
  // The field's own bytes count as zero, whatever they hold.
  EXPECT_EQ(PeChecksum(Bytes{0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x02, 0x00}, 2), 3u + 8);
  Bytes file = test::MakePeImage(test::SampleStubLayout());
  UpdatePeChecksum(file);
  std::size_t field = PeImage(file).ChecksumOffset();
  std::uint32_t sum = Field32(file, field);
  EXPECT_EQ(PeChecksum(file, field), sum);
  file.push_back(1); // a package behind the image changes the sum
  EXPECT_NE(PeChecksum(file, field), sum);
}

TEST(VersionNumberTest, FourNumbersBelow65536) {
  EXPECT_EQ(VersionNumber::Parse("1.2.3.4").Text(), "1.2.3.4");
  EXPECT_EQ(VersionNumber::Parse("65535.0.0.65535").parts[3], 65535);
  for (const char* bad :
       {"", "1.2.3", "1.2.3.4.5", "65536.0.0.0", "-1.0.0.0", "+1.0.0.0", "a.b.c.d", "1..2.3",
        " 1.2.3.4", "1.2.3.4 ", "1.2.3.0x4", "000001.0.0.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(VersionNumber::Parse(bad), EPeFormatError);
  }
}

TEST(VersionInfoTest, RoundTripsNumbersAndTexts) {
  VersionInfo info;
  info.fileVersion = VersionNumber::Parse("2.3.4.5");
  info.productVersion = VersionNumber::Parse("2.3.0.0");
  info.strings = {
      {"CompanyName", "Ünïcode & Co \xE2\x84\xA2"}, {"Empty", ""}, {"ProductName", "P"}};
  Bytes bytes = EncodeVersionInfo(info);
  EXPECT_EQ(bytes.size() % 4, 0u);
  EXPECT_EQ(Read16(bytes, 0, "test"), bytes.size());
  VersionInfo back = DecodeVersionInfo(bytes);
  EXPECT_EQ(back.fileVersion, info.fileVersion);
  EXPECT_EQ(back.productVersion, info.productVersion);
  ASSERT_EQ(back.strings.size(), 2u); // empty values are left out
  EXPECT_EQ(*back.Find("CompanyName"), info.strings[0].second);
  EXPECT_EQ(back.language, kLanguageUsEnglish);
  EXPECT_EQ(back.codePage, 1200);
  info.strings = {{"Comments", std::string(40000, 'x')}};
  EXPECT_THROW(EncodeVersionInfo(info), EPeFormatError);
  Bytes cut(bytes.begin(), bytes.begin() + 100);
  EXPECT_THROW(DecodeVersionInfo(cut), EPeFormatError);
}

TEST(IconFileTest, ReadsImagesAndRefusesDamagedFiles) {
  std::vector<IconImage> images = {{16, 16, 0, 1, 32, test::IconBitmap(16, 1)},
                                   {256, 256, 0, 1, 32, test::IconBitmap(256, 2)}};
  Bytes file = EncodeIconFile(images);
  std::vector<IconImage> back = ParseIconFile(file);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].width, 256u);
  EXPECT_EQ(back[1].data, images[1].data);

  Bytes noImage = file;
  Put16(noImage, 4, 0);
  Bytes beyond = file;
  Put32(beyond, 6 + 16 + 12, static_cast<std::uint32_t>(file.size() - 10)); // 2nd image's offset
  Bytes zeroSize = file;
  Put32(zeroSize, 6 + 8, 0);
  Bytes notAnImage = file;
  Put32(notAnImage, 6 + 16 * 2, 0x12345678); // the first image's header
  Bytes cursor = file;
  Put16(cursor, 2, 2);
  const std::pair<const char*, Bytes> rows[] = {
      {"empty", {}},
      {"cut inside the directory", Bytes(file.begin(), file.begin() + 20)},
      {"no image", noImage},
      {"image beyond the end", beyond},
      {"image of size zero", zeroSize},
      {"neither PNG nor bitmap", notAnImage},
      {"a cursor file", cursor},
      {"cut inside the last image", Bytes(file.begin(), file.end() - 1)},
  };
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ParseIconFile(bytes), EPeFormatError);
  }
}

TEST(IconResourcesTest, SetIconsReplacesTheGroupUnderItsName) {
  ResourceTree tree = test::SampleResources();
  tree.Put({kTypeGroupIcon, u"MAINICON", kLanguageUsEnglish},
           tree.OfType(kTypeGroupIcon)[0].second->bytes.empty()
               ? ResourceData{}
               : *tree.OfType(kTypeGroupIcon)[0].second);
  std::vector<IconImage> images = {{48, 48, 0, 1, 32, test::IconBitmap(48, 3)},
                                   {24, 24, 16, 1, 4, test::IconBitmap(24, 4)},
                                   {256, 256, 0, 1, 32, test::IconBitmap(256, 5)}};
  SetIcons(tree, images);
  auto groups = tree.OfType(kTypeGroupIcon);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].first.name, ResourceKey(u"MAINICON")); // named entries sort first
  std::vector<IconGroupEntry> entries = ParseIconGroup(groups[0].second->bytes);
  ASSERT_EQ(entries.size(), 3u);
  auto icons = tree.OfType(kTypeIcon);
  ASSERT_EQ(icons.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].width, images[i].width);
    EXPECT_EQ(entries[i].bitCount, images[i].bitCount);
    EXPECT_EQ(entries[i].size, images[i].data.size());
    EXPECT_EQ(icons[i].first.name, ResourceKey(entries[i].iconId));
    EXPECT_EQ(icons[i].second->bytes, images[i].data);
  }
}

} // namespace
} // namespace setup::pe
