// Reading compressed and stored blocks: every split of the requests, every framing check.
#include "builder/compressed_block_writer.h"
#include "compression/block_reader.h"
#include "compression/zlib_binding.h"
#include "errors/byte_order.h"
#include "package_fixture.h"
#include "test_platform.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

class BlockReaderTest : public ::testing::Test {
protected:
  // Writes `block` behind `prefix` bytes (and `suffix` after it) and opens it at the block.
  std::unique_ptr<File> OpenBlock(const Bytes& block, std::size_t prefix = 7,
                                  const Bytes& suffix = {}) {
    Bytes file(prefix, 0xEE);
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), suffix.begin(), suffix.end());
    auto opened = platform.OpenRead(folder.Write("block.bin", file).string());
    opened->Seek(static_cast<std::int32_t>(prefix));
    return opened;
  }

  // Reads `size` bytes in requests of `step` bytes.
  Bytes ReadAll(const Bytes& block, std::size_t size, std::size_t step) {
    auto file = OpenBlock(block);
    HeapBlockReader reader;
    reader->InitBlockReader(*file);
    Bytes out(size);
    for (std::size_t at = 0; at < size; at += step)
      reader->ReadBlock(out.data() + at, std::min(step, size - at));
    return out;
  }

  test::TempFolder folder;
  test::TestPlatform platform{folder.Path()};
  Bytes content = test::SampleEngine(20000, 3);
};

TEST_F(BlockReaderTest, AnySplitOfRequestsDeliversTheSameBytes) {
  for (bool stored : {false, true}) {
    Bytes block = EncodeCompressedBlock(content, {.stored = stored});
    // 1 byte at a time, across chunk and window boundaries, and all at once.
    for (std::size_t step : {1u, 7u, 4095u, 4096u, 4097u, 12345u, 20000u}) {
      SCOPED_TRACE(::testing::Message() << "stored " << stored << " step " << step);
      EXPECT_EQ(ReadAll(block, content.size(), step), content);
    }
  }
}

TEST_F(BlockReaderTest, OneByteMoreThanTheBlockHoldsIsDamage) {
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored);
    auto file = OpenBlock(EncodeCompressedBlock(content, {.stored = stored}));
    HeapBlockReader reader;
    reader->InitBlockReader(*file);
    Bytes out(content.size());
    reader->ReadBlock(out.data(), out.size());
    std::uint8_t more;
    EXPECT_THROW(reader->ReadBlock(&more, 1), EZlibDataError);
  }
}

TEST_F(BlockReaderTest, CountZeroReadsNothing) {
  auto file = OpenBlock(EncodeCompressedBlock(content));
  HeapBlockReader reader;
  reader->InitBlockReader(*file);
  std::int32_t before = file->Position();
  reader->ReadBlock(nullptr, 0);
  EXPECT_EQ(file->Position(), before);
}

TEST_F(BlockReaderTest, StoredEmptyBlockHasNoChunks) {
  Bytes block = EncodeCompressedBlock({}, {.stored = true});
  EXPECT_EQ(block.size(), kBlockHeaderSize);
  auto file = OpenBlock(block, 0);
  HeapBlockReader reader;
  reader->InitBlockReader(*file);
  std::uint8_t one;
  EXPECT_THROW(reader->ReadBlock(&one, 1), EZlibDataError);
}

TEST_F(BlockReaderTest, BlockEndingAtTheLastByteOfTheFileIsReadable) {
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored);
    Bytes block = EncodeCompressedBlock(content, {.stored = stored});
    EXPECT_EQ(ReadAll(block, content.size(), 1000), content); // no suffix behind it
  }
}

TEST_F(BlockReaderTest, ChunkLayoutMatchesTheFormat) {
  Bytes data(5049, 1);
  // 5049 stored bytes: chunks of 4096 and 953, the block takes 5069 bytes.
  EXPECT_EQ(EncodeCompressedBlock(data, {.stored = true}).size(), 5069u);
}

// What a reader that steps over a block counts from its header is what the writer wrote, stored
// or compressed, at and around the chunks' edges; a negative data size is no size.
TEST_F(BlockReaderTest, SizeInFileIsTheWrittenBlocksSize) {
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 20000u}) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
    for (bool stored : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (stored ? " stored" : " compressed"));
      Bytes block = EncodeCompressedBlock(bytes, {.stored = stored});
      EXPECT_EQ(BlockSizeInFile(LoadLE32Signed(&block[4]), LoadLE32Signed(&block[8])),
                static_cast<std::int64_t>(block.size()));
    }
  }
  EXPECT_EQ(BlockSizeInFile(-2, 10), -1);
  EXPECT_EQ(BlockSizeInFile(kStoredBlock, -5), -1);
}

// A block cut anywhere is refused as damage, never read past the file's end.
TEST_F(BlockReaderTest, TruncatedBlocksAreDamage) {
  for (bool stored : {false, true}) {
    Bytes block = EncodeCompressedBlock(content, {.stored = stored});
    for (std::size_t cut : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{15},
                            ChunkOffset(1) + 3, block.size() - 1}) {
      SCOPED_TRACE(::testing::Message() << "stored " << stored << " cut at " << cut);
      Bytes shortBlock(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
      auto file = OpenBlock(shortBlock, 3);
      EXPECT_THROW(
          {
            HeapBlockReader reader;
            reader->InitBlockReader(*file);
            Bytes out(content.size());
            reader->ReadBlock(out.data(), out.size());
          },
          EZlibDataError);
    }
  }
}

TEST_F(BlockReaderTest, AnyChangedHeaderByteIsRefusedAtInit) {
  Bytes block = EncodeCompressedBlock(content);
  for (std::size_t at = 0; at < kBlockHeaderSize; ++at) {
    SCOPED_TRACE(at);
    Bytes damaged = block;
    damaged[at] ^= 0x40;
    auto file = OpenBlock(damaged);
    HeapBlockReader reader;
    EXPECT_THROW(reader->InitBlockReader(*file), EZlibDataError);
    EXPECT_FALSE(reader->IsOpen());
  }
}

TEST_F(BlockReaderTest, ChangedChunkByteFailsTheRequestThatFetchesIt) {
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored);
    Bytes block = EncodeCompressedBlock(content, {.stored = stored});
    block[ChunkOffset(1) + 4 + 100] ^= 1; // data of the second chunk
    auto file = OpenBlock(block);
    HeapBlockReader reader;
    reader->InitBlockReader(*file);
    Bytes out(content.size());
    EXPECT_THROW(reader->ReadBlock(out.data(), out.size()), EZlibDataError);
  }
}

// Every chunk's CRC is checked: the first, one in the middle and the last (which is shorter), of
// stored and compressed blocks, and the only chunk of a small block.
TEST_F(BlockReaderTest, ADamagedByteInAnyChunkIsDamage) {
  Bytes small = test::SampleEngine(1000, 4);
  for (bool stored : {false, true}) {
    for (const Bytes* data : {&content, &small}) {
      Bytes block = EncodeCompressedBlock(*data, {.stored = stored});
      std::size_t chunks = (block.size() - kBlockHeaderSize + kChunkSize + 3) / (kChunkSize + 4);
      for (std::size_t chunk : {std::size_t{0}, chunks / 2, chunks - 1}) {
        for (std::size_t at : {std::size_t{0}, std::size_t{4}}) { // its CRC, its first data byte
          SCOPED_TRACE(::testing::Message()
                       << "stored " << stored << " size " << data->size() << " chunk " << chunk
                       << " of " << chunks << " at " << at);
          Bytes damaged = block;
          damaged[ChunkOffset(chunk) + at] ^= 0x01;
          auto file = OpenBlock(damaged);
          HeapBlockReader reader;
          reader->InitBlockReader(*file);
          Bytes out(data->size());
          EXPECT_THROW(reader->ReadBlock(out.data(), out.size()), EZlibDataError);
        }
      }
    }
  }
}

TEST_F(BlockReaderTest, DamagedChunkIsReportedWhenDueEvenIfTheWindowHoldsTheBytes) {
  // Stored: the first request consumes the first chunk whole into the window; the next request
  // starts a pass with the chunk buffer used up, so it fetches (and checks) the second chunk
  // although the window still holds the bytes it asks for.
  Bytes block = EncodeCompressedBlock(content, {.stored = true});
  block[ChunkOffset(1) + 4] ^= 1;
  auto file = OpenBlock(block);
  HeapBlockReader reader;
  reader->InitBlockReader(*file);
  Bytes out(10);
  reader->ReadBlock(out.data(), 10);
  EXPECT_THROW(reader->ReadBlock(out.data(), 10), EZlibDataError);
}

TEST_F(BlockReaderTest, HeadersNoWriterProducesAreRefused) {
  const std::pair<std::int32_t, std::int32_t> rows[] = {
      {-2, 10},           // CompressedSize below -1
      {INT32_MIN, 10},    // far below
      {kStoredBlock, -1}, // a negative stored size
      {kStoredBlock, INT32_MIN},
  };
  for (auto [compressed, uncompressed] : rows) {
    SCOPED_TRACE(::testing::Message() << compressed << " " << uncompressed);
    auto file = OpenBlock(EncodeCompressedBlock(
        content, {.stored = true, .compressedSize = compressed, .uncompressedSize = uncompressed}));
    HeapBlockReader reader;
    EXPECT_THROW(reader->InitBlockReader(*file), EZlibDataError);
  }
}

TEST_F(BlockReaderTest, ZlibStreamCutShortBeforeTheChunksEndIsAnInternalError) {
  // A sound frame around a zlib stream that lacks its end: Z_FINISH gives Z_BUF_ERROR.
  Bytes stream = ZlibCompress(content);
  stream.resize(stream.size() / 2);
  Bytes block = EncodeCompressedBlock(
      stream, {.stored = true, .compressedSize = static_cast<std::int32_t>(stream.size())});
  auto file = OpenBlock(block);
  HeapBlockReader reader;
  reader->InitBlockReader(*file);
  Bytes out(content.size());
  try {
    reader->ReadBlock(out.data(), out.size());
    FAIL() << "read a cut stream";
  } catch (const EZlibInternalError& error) {
    EXPECT_EQ(error.Text(), "zlib: Internal error. Code -5");
  }
}

TEST_F(BlockReaderTest, DamagedZlibDataIsDataError) {
  Bytes stream = ZlibCompress(content);
  stream[stream.size() - 1] ^= 0xFF; // the Adler-32 trailer
  Bytes block = EncodeCompressedBlock(
      stream, {.stored = true, .compressedSize = static_cast<std::int32_t>(stream.size())});
  auto file = OpenBlock(block);
  HeapBlockReader reader;
  reader->InitBlockReader(*file);
  Bytes out(content.size());
  EXPECT_THROW(reader->ReadBlock(out.data(), out.size()), EZlibDataError);
}

TEST_F(BlockReaderTest, ReinitialisingReadsTheBlockAgainFromItsStart) {
  auto file = OpenBlock(EncodeCompressedBlock(content));
  HeapBlockReader reader;
  std::uint8_t first[36], again[100];
  reader->InitBlockReader(*file);
  reader->ReadBlock(first, sizeof first);
  reader->DoneBlockReader();
  file->Seek(7);
  reader->InitBlockReader(*file);
  reader->ReadBlock(again, sizeof again);
  EXPECT_EQ(Bytes(first, first + 36), Bytes(content.begin(), content.begin() + 36));
  EXPECT_EQ(Bytes(again, again + 100), Bytes(content.begin(), content.begin() + 100));
  EXPECT_TRUE(reader->IsOpen());
}

// One reader serves block after block: initialising it again, even in the middle of a block or
// after a failed request, starts afresh.
TEST_F(BlockReaderTest, InitialisingAgainStartsAfreshWhateverTheReaderWasDoing) {
  Bytes damaged = EncodeCompressedBlock(content);
  damaged[ChunkOffset(1) + 10] ^= 1;
  HeapBlockReader reader;
  Bytes out(content.size());
  auto bad = OpenBlock(damaged);
  reader->InitBlockReader(*bad);
  EXPECT_THROW(reader->ReadBlock(out.data(), out.size()), EZlibDataError);
  bad.reset();
  auto good = OpenBlock(EncodeCompressedBlock(content)); // the same file name, written anew
  // The second pass begins with the reader still open and its zlib stream ended.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    good->Seek(7);
    reader->InitBlockReader(*good);
    reader->ReadBlock(out.data(), 100);
    reader->ReadBlock(out.data() + 100, out.size() - 100);
    EXPECT_EQ(out, content);
  }
  reader->DoneBlockReader();
  EXPECT_FALSE(reader->IsOpen());
}

} // namespace
} // namespace setup
