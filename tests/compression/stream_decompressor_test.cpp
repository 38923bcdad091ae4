// Decoding the engine stream between files and memory, within limits.
#include "builder/compressed_block_writer.h"
#include "compression/stream_decompressor.h"
#include "compression/zlib_binding.h"
#include "package_fixture.h"
#include "test_platform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <zlib.h>

namespace setup {
namespace {

// Runs DecompressStream on a zlib-compressed sample and checks its result, the bytes written, the
// Adler-32 it reports and the exceptions it throws. Most tests go through the fixture's Decode,
// which works from memory to memory; the last two open files through the test platform. Adler
// computes the expected checksum with zlib itself. Reaching the destination limit is reported as
// false, whereas bad data, a cut stream or an impossible limit ends in an exception.
std::uint32_t Adler(const Bytes& data) {
  return static_cast<std::uint32_t>(
      adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
}

class StreamDecompressorTest : public ::testing::Test {
protected:
  // Decodes `stream` from memory into memory.
  bool Decode(const Bytes& input, std::int32_t sourceLimit, std::int32_t destLimit, Bytes& out,
              std::uint32_t& adler) {
    // Refilled on each call, so no bytes of an earlier decode can satisfy a check. The 100000
    // spare bytes of 0xCC let a test look just behind the decoded data for a write too far.
    out.assign(content.size() + 100000, 0xCC);
    return DecompressStream(const_cast<std::uint8_t*>(input.data()), sourceLimit, false, out.data(),
                            destLimit, false, adler);
  }

  // The order of the members matters: platform is built from folder's path, and stream and size
  // from content.
  test::TempFolder folder;
  test::TestPlatform platform{folder.Path()};
  Bytes content = test::SampleEngine(100000, 5); // several 32000-byte pieces
  Bytes stream = ZlibCompress(content);
  std::int32_t size = static_cast<std::int32_t>(content.size());
};

TEST_F(StreamDecompressorTest, DestinationLimits) {
  struct Row {
    const char* name;
    std::int32_t limit;
    bool result;
    // How many leading bytes must match the content; the byte behind them must still be 0xCC.
    std::size_t written;
  } rows[] = {
      {"no limit", kNoDestinationLimit, true, content.size()},
      {"exactly the decoded size", size, true, content.size()},
      {"one byte less", size - 1, false, content.size() - 1},
      {"zero", 0, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes out;
    // A marker value: when the limit stops the decoding, adler must keep what the caller put
    // there.
    std::uint32_t adler = 0xDEADBEEF;
    EXPECT_EQ(Decode(stream, static_cast<std::int32_t>(stream.size()), row.limit, out, adler),
              row.result);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(row.written)),
              Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(row.written)));
    EXPECT_EQ(out[row.written], 0xCC) << "wrote past the limit";
    EXPECT_EQ(adler, row.result ? Adler(content) : 0xDEADBEEF);
  }
}

TEST_F(StreamDecompressorTest, SourceLimitLargerThanTheStreamIsFine) {
  Bytes padded = stream;
  // The limit counts the 50 extra bytes as well, so the decoder has to stop at the stream's own
  // end.
  padded.resize(stream.size() + 50, 0x77);
  Bytes out;
  std::uint32_t adler = 0;
  EXPECT_TRUE(
      Decode(padded, static_cast<std::int32_t>(padded.size()), kNoDestinationLimit, out, adler));
  EXPECT_EQ(adler, Adler(content));
}

TEST_F(StreamDecompressorTest, SourceLimitCuttingTheStreamIsInternalErrorMinus5) {
  Bytes out;
  std::uint32_t adler = 0;
  try {
    // The ten bytes cut off are the four-byte Adler-32 trailer and six before it, so zlib runs out
    // of input before the stream ends. Code -5 is its Z_BUF_ERROR.
    Decode(stream, static_cast<std::int32_t>(stream.size()) - 10, kNoDestinationLimit, out, adler);
    FAIL();
  } catch (const EZlibInternalError& error) {
    EXPECT_EQ(error.Text(), "zlib: Internal error. Code -5");
  }
}

TEST_F(StreamDecompressorTest, DamageAndDictionaries) {
  Bytes badTrailer = stream;
  // A zlib stream ends with its Adler-32, so flipping one bit here damages the checksum and leaves
  // the compressed data intact.
  badTrailer.back() ^= 1;
  Bytes badHeader = stream;
  // The low four bits of the first byte name the method, 8 for deflate; zero is no valid zlib
  // header.
  badHeader[0] = 0x00;
  Bytes out;
  std::uint32_t adler = 0;
  EXPECT_THROW(Decode(badTrailer, static_cast<std::int32_t>(stream.size()), -1, out, adler),
               EZlibDataError);
  EXPECT_THROW(Decode(badHeader, static_cast<std::int32_t>(stream.size()), -1, out, adler),
               EZlibDataError);

  // A stream that asks for a preset dictionary: zlib answers Z_NEED_DICT.
  z_stream deflater{};
  deflateInit(&deflater, 9);
  const Bytef dictionary[] = "dictionary";
  // Has to come after deflateInit and before the first deflate, as the stream's header records
  // that a dictionary is needed.
  deflateSetDictionary(&deflater, dictionary, sizeof dictionary);
  Bytes withDict(1000);
  deflater.next_in = content.data();
  deflater.avail_in = 1000;
  deflater.next_out = withDict.data();
  deflater.avail_out = static_cast<uInt>(withDict.size());
  deflate(&deflater, Z_FINISH);
  withDict.resize(deflater.total_out);
  deflateEnd(&deflater);
  try {
    Decode(withDict, static_cast<std::int32_t>(withDict.size()), -1, out, adler);
    FAIL();
  } catch (const EZlibInternalError& error) {
    // Z_NEED_DICT is positive, so testing for negative codes alone would miss it.
    EXPECT_EQ(error.Text(), "zlib: Internal error. Code 2");
  }
}

TEST_F(StreamDecompressorTest, TrailerMismatchWritesNothingOfTheLastPiece) {
  // Small enough for one piece, so the output and the trailer check fall into the same inflate
  // call.
  Bytes small = test::SampleEngine(1000);
  Bytes smallStream = ZlibCompress(small);
  smallStream.back() ^= 1;
  Bytes out;
  std::uint32_t adler = 0;
  EXPECT_THROW(Decode(smallStream, static_cast<std::int32_t>(smallStream.size()), -1, out, adler),
               EZlibDataError);
  EXPECT_EQ(out[0], 0xCC); // the one inflate call found the mismatch before anything was written
}

TEST_F(StreamDecompressorTest, EmptyStreamDecodesToNothingWithTheChecksumOfNothing) {
  // An empty engine passes the check against the Adler-32 the package writer stores for it.
  Bytes empty = ZlibCompress({});
  Bytes out;
  std::uint32_t adler = 0;
  // A limit of 0 succeeds here, though it fails for the full sample, because there is nothing to
  // write.
  EXPECT_TRUE(Decode(empty, static_cast<std::int32_t>(empty.size()), 0, out, adler));
  EXPECT_EQ(adler, Adler({}));
  EXPECT_EQ(out[0], 0xCC);
}

TEST_F(StreamDecompressorTest, LimitsNoPackageCanHoldAreRefusedBeforeReading) {
  Bytes out;
  std::uint32_t adler = 0;
  // The stream is sound, so only the limits can cause the refusal. A destination limit of -1 is
  // accepted elsewhere, but a source limit of -1 is not.
  for (auto [source, dest] : {std::pair{-1, -1}, std::pair{INT32_MIN, -1}, std::pair{100, -2},
                              std::pair{100, INT32_MIN}}) {
    SCOPED_TRACE(::testing::Message() << source << " " << dest);
    EXPECT_THROW(Decode(stream, source, dest, out, adler), EZlibDataError);
    EXPECT_EQ(out[0], 0xCC);
  }
}

TEST_F(StreamDecompressorTest, FileToFileLeavesTheFilesWhereTheDataEnds) {
  // The 123 bytes in front show that reading starts at the file's current position, not at its
  // beginning.
  Bytes packageBytes(123, 0x11);
  packageBytes.insert(packageBytes.end(), stream.begin(), stream.end());
  auto source = platform.OpenRead(folder.Write("source.bin", packageBytes).string());
  std::string destPath = (folder.Path() / "dest.bin").string();
  auto dest = platform.Create(destPath);
  source->Seek(123);
  std::uint32_t adler = 0;
  EXPECT_TRUE(DecompressStream(source.get(), static_cast<std::int32_t>(stream.size()), true,
                               dest.get(), size, true, adler));
  EXPECT_EQ(adler, Adler(content));
  EXPECT_EQ(dest->Position(), size);
  // Closed before the file is read back through a second stream.
  dest->Close();
  std::ifstream written(destPath, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(written), {}), content);
}

TEST_F(StreamDecompressorTest, FileSourceShorterThanTheLimitIsReadBeyondEnd) {
  auto source = platform.OpenRead(folder.Write("short.bin", stream).string());
  Bytes out(content.size());
  std::uint32_t adler = 0;
  try {
    // The file holds the complete stream, but the limit promises 40000 bytes more. The decoder
    // reads by the limit, so the missing bytes raise an error.
    DecompressStream(source.get(), static_cast<std::int32_t>(stream.size()) + 40000, true,
                     out.data(), -1, false, adler);
    FAIL();
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code(), kIoReadBeyondEnd);
  }
}

} // namespace
} // namespace setup
