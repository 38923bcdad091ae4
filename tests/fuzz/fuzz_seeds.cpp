// Writes a small seed corpus for every fuzz target, made with the package writer, into
// <folder>/<target>/.
#include "builder/compressed_block_writer.h"
#include "builder/messages_writer.h"
#include "builder/package_writer.h"
#include "builder/setup_header_writer.h"
#include "errors/byte_order.h"
#include "package_fixture.h"
#include "pe/icon_resources.h"
#include "pe_fixture.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace setup;

namespace {

// Set once by main before the first Seed call, because every seed path is built from it.
std::filesystem::path root;

// Makes the target's folder when needed and writes the bytes unchanged. An existing file of that
// name is replaced, so names must differ within one target.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(root / target);
  std::ofstream(root / target / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Puts the control bytes a fuzz target reads first in front of the data it works on.
Bytes Prefixed(std::initializer_list<std::uint8_t> prefix, const Bytes& rest) {
  Bytes out(prefix);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

} // namespace

// Each seed must follow the input layout its target decodes, so a change to a target's leading
// bytes needs the same change here.
int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  root = argv[1];
  test::FixtureOptions small;
  small.engine = test::SampleEngine(3000);
  small.payload = Bytes(16, 1);
  Seed("main_sequence", "asks", BuildPackage(test::SoundParts(small)).bytes);
  // Stays set for the later packages too, stored_messages and the engine_kit seed among them.
  small.skipPrompt = true;
  Seed("main_sequence", "skips", BuildPackage(test::SoundParts(small)).bytes);
  PackageOverrides stored;
  test::FixtureOptions storedParts = small;
  PackageParts parts = test::SoundParts(storedParts);
  parts.messagesBlock =
      EncodeCompressedBlock(BuildMessagesFile(test::TestMessageTexts()), {.stored = true});
  Seed("main_sequence", "stored_messages", BuildPackage(parts).bytes);
  Seed("engine_kit", "sound", BuildPackage(test::SoundParts(small)).bytes);

  Bytes content = test::SampleEngine(9000, 2);
  // The target reads the prefix as a little-endian number and adds 1 after the modulo: 00 10 is
  // 0x1000, so requests of 4097 bytes. FF 0F below gives 4096, and 00 00 gives single bytes.
  Seed("block_reader", "compressed", Prefixed({0x00, 0x10}, EncodeCompressedBlock(content)));
  Seed("block_reader", "stored",
       Prefixed({0xFF, 0x0F}, EncodeCompressedBlock(content, {.stored = true})));
  Seed("block_reader", "bytewise", Prefixed({0x00, 0x00}, EncodeCompressedBlock(content)));

  Bytes messages = BuildMessagesFile(test::TestMessageTexts());
  // Bit 0 of the first byte selects the form: 0 passes the rest on as a finished block, 1 makes
  // the target wrap it in a stored block itself.
  Seed("messages", "block", Prefixed({0}, EncodeCompressedBlock(messages)));
  Seed("messages", "file", Prefixed({1}, messages));
  Seed("messages", "packed",
       Prefixed({1}, BuildMessagesFile(DefaultMessageTexts(), {.alignment = 1, .padLength = 0})));

  Bytes header = EncodeSetupRecord(MakeSetupHeaderFields("Demo App", true));
  Seed("setup_header", "header", header);
  Seed("setup_header", "strings",
       EncodeSetupRecord({{"a", "", "ccc", "", "e", "f", "g"}, Bytes(60, 7), std::nullopt}));

  Bytes stream = ZlibCompress(content);
  // Bit 0 reads the source from a file and bit 1 writes to a file, so 0 to 3 cover all four
  // pairings.
  for (int sides : {0, 1, 2, 3}) {
    // Nine bytes of header: the sides, the source limit at offset 1 and the destination limit at
    // offset 5, with the stream after them.
    Bytes seed = {static_cast<std::uint8_t>(sides), 0, 0, 0, 0, 0, 0, 0, 0};
    StoreLE32(seed.data() + 1, static_cast<std::uint32_t>(stream.size()));
    // The target loads this as signed, so 0xFFFFFFFF becomes -1. For a memory destination the
    // limit also sizes the buffer, hence the exact content size.
    StoreLE32(seed.data() + 5, sides & 2 ? 0xFFFFFFFF : static_cast<std::uint32_t>(content.size()));
    seed.insert(seed.end(), stream.begin(), stream.end());
    Seed("stream_decompressor", "sides" + std::to_string(sides), seed);
  }

  for (const char* text : {"  /SP- \"a b\"c \"\" x", "\"C:\\Program Files\\setup.exe\" /sp-",
                           "This will install %1.\0App Name", "%%%1 %2 %:\0one\0two"}) {
    std::string s = text;
    // Named by length, so two texts of equal length would overwrite each other.
    Seed("text", "t" + std::to_string(s.size()), Bytes(s.begin(), s.end()));
  }
  Seed("text", "with_zeros", Bytes{'%', '1', '%', '%', '1', 0, 'X', 0, 'Y'});

  // The stub layouts of the tests; scripts/fuzz.sh adds the built loader.exe and its icon.
  Seed("pe_image", "stub", test::MakePeImage(test::SampleStubLayout()));
  test::PeLayout bare = test::SampleStubLayout();
  // Relies on the resource section being third in SampleStubLayout.
  bare.sections.erase(bare.sections.begin() + 2);
  Seed("pe_image", "no_resources", test::MakePeImage(bare));
  Seed("pe_image", "engine", test::SampleEngineImage(600, "<assembly/>"));
  // Long names under thousands of entries that share one data entry; and headers that end in
  // the file's last bytes, where a read one byte too far leaves the input.
  Seed("pe_image", "name_heavy", test::NameHeavyImage());
  Bytes stub = test::MakePeImage(test::SampleStubLayout());
  // The optional header follows the 4-byte signature and the 20-byte COFF header, at 0x98. 0x80
  // must match where MakePeImage puts the signature.
  constexpr std::size_t kPeHeader = 0x80, kOptionalHeader = kPeHeader + 24;
  // Lengths to cut the stub to: 131, 132, 152 and 392 bytes.
  const std::pair<const char*, std::size_t> ends[] = {
      {"signature_cut_short", kPeHeader + 3},
      {"signature_ends_file", kPeHeader + 4},
      {"coff_header_ends_file", kOptionalHeader},
      {"optional_header_ends_file", kOptionalHeader + 240}};
  for (const auto& [name, end] : ends)
    Seed("pe_image", name, Bytes(stub.begin(), stub.begin() + static_cast<std::ptrdiff_t>(end)));

  std::vector<pe::IconImage> icons;
  for (unsigned side : {16u, 32u})
    icons.push_back({side, side, 0, 1, 32, test::IconBitmap(side, 0x40)});
  Seed("icon_file", "bitmaps", pe::EncodeIconFile(icons));
  // Just the eight-byte PNG signature, filled up with zeros to 64 bytes; there is no picture
  // behind it.
  pe::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.resize(64, 0);
  Seed("icon_file", "png", pe::EncodeIconFile({{256, 256, 0, 1, 32, png}}));
  return 0;
}
