// Reading the setup header record.
#include "builder/setup_header_writer.h"
#include "compression/zlib_binding.h"
#include "package/setup_header.h"
#include "package_fixture.h"
#include "test_platform.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

// Checks how a setup header record is read out of a compressed block: seven strings, each with its
// length, then a fixed part of up to 53 bytes. Each test builds the fields, encodes them, often
// after changing a length or a byte, and passes the bytes to Read, which writes them to a file as
// a block and decodes them again. The tests then compare the header that comes back or expect the
// read to throw.
class SetupHeaderTest : public ::testing::Test {
protected:
  // Reads one header from a block holding `decoded`; returns it, and what follows in `next`.
  SetupHeader Read(const Bytes& decoded, Bytes* next = nullptr) {
    // The file is declared before the reader that draws on it, so it is destroyed after it.
    auto file =
        platform.OpenRead(folder.Write("setup.bin", EncodeCompressedBlock(decoded)).string());
    HeapBlockReader reader;
    reader->InitBlockReader(*file);
    SetupHeader header;
    ReadSetupRecord(*reader, header, kSetupHeaderStrings, kSetupHeaderFixedSize);
    // The same reader goes on from where the record ended, so these bytes are right only if the
    // record took exactly its own length.
    if (next != nullptr)
      reader->ReadBlock(next->data(), next->size());
    return header;
  }

  test::TempFolder folder;
  test::TestPlatform platform{folder.Path()};
};

TEST_F(SetupHeaderTest, ReadsStringsAndFixedPartAndStopsAtTheNextRecord) {
  SetupRecordFields fields = MakeSetupHeaderFields("My App", false);
  fields.strings = {"My App", "second", "", "fourth with blanks", "5", "", "seven"};
  // Counting up from 1 makes every byte differ from its neighbours and from zero, so a shifted or
  // unfilled byte would show.
  for (std::size_t i = 0; i < fields.fixed.size(); ++i)
    fields.fixed[i] = static_cast<std::uint8_t>(i + 1);
  Bytes decoded = EncodeSetupRecord(fields);
  decoded.insert(decoded.end(), {'N', 'E', 'X', 'T'});
  Bytes next(4);
  SetupHeader header = Read(decoded, &next);
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(header.strings[i], fields.strings[i]) << i;
  EXPECT_TRUE(header.strings[2].has_value()); // empty, not unset
  EXPECT_EQ(Bytes(header.fixed.begin(), header.fixed.end()), fields.fixed);
  EXPECT_EQ(next, (Bytes{'N', 'E', 'X', 'T'}));
}

TEST_F(SetupHeaderTest, OnlyBitZeroOfByte50SkipsThePrompt) {
  // 0x35 and 0x34 differ only in bit zero; 0x01 has that bit alone and 0xFE has all the others.
  for (auto [value, skip] : {std::pair{0x35, true}, std::pair{0x34, false}, std::pair{0x01, true},
                             std::pair{0xFE, false}}) {
    SCOPED_TRACE(value);
    SetupRecordFields fields = MakeSetupHeaderFields("App", false);
    fields.fixed[kSkipStartupPromptByte] = static_cast<std::uint8_t>(value);
    EXPECT_EQ(Read(EncodeSetupRecord(fields)).SkipStartupPrompt(), skip);
  }
}

TEST_F(SetupHeaderTest, AppNameEndsAtItsFirstZeroByte) {
  // The explicit length 5 keeps the zero byte and "cd" in the string; without it the constructor
  // would stop after "Ab".
  SetupRecordFields fields = MakeSetupHeaderFields(std::string("Ab\0cd", 5), false);
  SetupHeader header = Read(EncodeSetupRecord(fields));
  EXPECT_EQ(header.strings[0]->size(), 5u);
  EXPECT_EQ(header.AppName(), "Ab");
}

TEST_F(SetupHeaderTest, FixedPartTakesAtMost53BytesAndAShortRestLeavesZeros) {
  SetupRecordFields longer = MakeSetupHeaderFields("App", false);
  longer.fixed = Bytes(60, 0x11);
  SetupHeader header = Read(EncodeSetupRecord(longer));
  // Byte 52 is the last one kept; the remaining 7 of the 60 have no place in the header.
  EXPECT_EQ(header.fixed.back(), 0x11);

  SetupRecordFields shorter = MakeSetupHeaderFields("App", false);
  shorter.fixed = Bytes(10, 0x22);
  header = Read(EncodeSetupRecord(shorter));
  EXPECT_EQ(header.fixed[9], 0x22);
  // Only bytes 0 to 9 were supplied, so 10 to 52 must read as zero.
  EXPECT_EQ(header.fixed[10], 0);
  EXPECT_EQ(header.fixed[52], 0);
}

TEST_F(SetupHeaderTest, RecordsThatDoNotFitAreDamage) {
  Bytes sound = EncodeSetupRecord(MakeSetupHeaderFields("App", false));
  Bytes oneShort(sound.begin(), sound.end() - 1); // 4 + L - 1 decoded bytes

  SetupRecordFields huge = MakeSetupHeaderFields("App", false);
  huge.recordLength = 65536;
  Bytes hugeRecord = EncodeSetupRecord(huge);
  // The block now holds more than the 4 + 65536 bytes the record claims, so the refusal must come
  // from the length itself and not from data running out.
  hugeRecord.resize(70000);

  // The first string's length runs past the record.
  Bytes pastEnd = sound;
  // Offset 4 is the first string's length, right behind the record's own length.
  StoreLE32(pastEnd.data() + 4, 1000);
  // The lengths add up beyond the record only through wrap-around.
  Bytes wrap = sound;
  // In 32 bits, 0xFFFFFFF0 + 16 gives 0, so a plain sum of lengths could look small enough to fit.
  StoreLE32(wrap.data() + 4, 0xFFFFFFF0);
  // Fewer bytes than the seven length fields need.
  SetupRecordFields tiny = MakeSetupHeaderFields("App", false);
  // One string and no fixed part give 4 + 3 = 7 bytes, while seven lengths of 4 bytes take 28.
  tiny.strings = {"App"};
  tiny.fixed.clear();
  Bytes tinyRecord = EncodeSetupRecord(tiny);

  const std::pair<const char*, const Bytes*> rows[] = {
      {"block ends one byte early", &oneShort},       {"length 65536", &hugeRecord},
      {"string past the record", &pastEnd},           {"string length wraps", &wrap},
      {"no room for the length fields", &tinyRecord},
  };
  for (auto [name, decoded] : rows) {
    SCOPED_TRACE(name);
    // Every kind of misfit must raise the same exception type, whether the block ends early or a
    // length inside the record is wrong.
    EXPECT_THROW(Read(*decoded), EZlibDataError);
  }
}

} // namespace
} // namespace setup
