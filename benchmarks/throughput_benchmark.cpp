// Throughput of the loader's decoders against what zlib itself does with the same data and the
// same buffer sizes, measured in one run. Run with scripts/benchmark.sh; the report ends with
// the ratios.
#include "builder/compressed_block_writer.h"
#include "compression/block_reader.h"
#include "compression/crc32.h"
#include "compression/stream_decompressor.h"
#include "memory_file.h"
#include "package_fixture.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <unistd.h>
#include <zlib.h>

namespace setup {
namespace {

constexpr std::size_t kEngineSize = 64u << 20;
constexpr std::size_t kBlockSize = 16u << 20;

// Executable-like data: runs of repeated bytes between random ones.
const Bytes& EngineData() {
  static const Bytes data = test::SampleEngine(kEngineSize, 42);
  return data;
}
const Bytes& EngineStream() {
  static const Bytes stream = ZlibCompress(EngineData(), 9);
  return stream;
}
const Bytes& BlockData() {
  static const Bytes data = test::SampleEngine(kBlockSize, 43);
  return data;
}

std::filesystem::path ScratchFolder() {
  static const std::filesystem::path folder = [] {
    auto path =
        std::filesystem::temp_directory_path() / ("setup-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

std::filesystem::path StreamFile() {
  static const std::filesystem::path path = [] {
    auto file = ScratchFolder() / "engine.z";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, EngineStream().data(), EngineStream().size()) !=
                      static_cast<ssize_t>(EngineStream().size()))
      throw std::runtime_error("cannot write the stream file");
    close(fd);
    return file;
  }();
  return path;
}

// A file over plain read and write calls, unbuffered like the Windows loader's own files.
class PosixFile final : public File {
public:
  PosixFile(const std::filesystem::path& path, int flags) : fd_(open(path.c_str(), flags, 0644)) {
    if (fd_ < 0)
      throw std::runtime_error("cannot open " + path.string());
  }
  ~PosixFile() override { close(fd_); }
  std::int32_t Size() override { return static_cast<std::int32_t>(lseek(fd_, 0, SEEK_END)); }
  std::int32_t Position() override { return static_cast<std::int32_t>(lseek(fd_, 0, SEEK_CUR)); }
  void Seek(std::int32_t position) override { lseek(fd_, position, SEEK_SET); }
  void ReadExact(void* buffer, std::uint32_t count) override {
    if (read(fd_, buffer, count) != static_cast<ssize_t>(count))
      throw std::runtime_error("short read");
  }
  void WriteExact(const void* buffer, std::uint32_t count) override {
    if (write(fd_, buffer, count) != static_cast<ssize_t>(count))
      throw std::runtime_error("short write");
  }
  void Close() override {}

private:
  int fd_;
};

void SetBytes(benchmark::State& state, std::size_t perIteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * perIteration));
}

void BM_DecompressStream_FileToFile(benchmark::State& state) {
  auto source = StreamFile();
  auto destination = ScratchFolder() / "engine.out";
  for (auto _ : state) {
    PosixFile in(source, O_RDONLY);
    PosixFile out(destination, O_WRONLY | O_CREAT | O_TRUNC);
    std::uint32_t adler = 0;
    bool done = DecompressStream(&in, static_cast<std::int32_t>(EngineStream().size()), true, &out,
                                 static_cast<std::int32_t>(kEngineSize), true, adler);
    if (!done)
      state.SkipWithError("decoding failed");
  }
  SetBytes(state, kEngineSize);
}

// Plain inflate between the same files with the decompressor's buffer sizes.
void BM_Inflate_FileToFile(benchmark::State& state) {
  auto source = StreamFile();
  auto destination = ScratchFolder() / "engine.out";
  std::vector<std::uint8_t> input(kStreamBufferSize), output(kStreamBufferSize);
  for (auto _ : state) {
    int in = open(source.c_str(), O_RDONLY);
    int out = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    z_stream stream{};
    inflateInit(&stream);
    int result = Z_OK;
    while (result != Z_STREAM_END) {
      if (stream.avail_in == 0) {
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(read(in, input.data(), input.size()));
      }
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      result = inflate(&stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) {
        state.SkipWithError("inflate failed");
        break;
      }
      std::size_t produced = output.size() - stream.avail_out;
      if (write(out, output.data(), produced) != static_cast<ssize_t>(produced))
        state.SkipWithError("write failed");
    }
    inflateEnd(&stream);
    close(in);
    close(out);
  }
  SetBytes(state, kEngineSize);
}

// The limit zlib itself sets: one inflate call from memory into memory.
void InflateMemoryToMemory(benchmark::State& state, const Bytes& stream, std::size_t size) {
  Bytes output(size);
  for (auto _ : state) {
    uLongf length = static_cast<uLongf>(size);
    if (uncompress(output.data(), &length, stream.data(), static_cast<uLong>(stream.size())) !=
        Z_OK)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(output.data());
  }
  SetBytes(state, size);
}

void BM_Inflate_MemoryToMemory(benchmark::State& state) {
  InflateMemoryToMemory(state, EngineStream(), kEngineSize);
}

const Bytes& Block(bool stored) {
  static const Bytes compressed = EncodeCompressedBlock(BlockData());
  static const Bytes storedBlock = EncodeCompressedBlock(BlockData(), {.stored = true});
  return stored ? storedBlock : compressed;
}

void BM_BlockReader(benchmark::State& state, bool stored) {
  auto request = static_cast<std::size_t>(state.range(0));
  Bytes buffer(request);
  test::MemoryFile file(Block(stored));
  HeapBlockReader reader;
  for (auto _ : state) {
    file.Seek(0);
    reader->InitBlockReader(file);
    for (std::size_t at = 0; at < kBlockSize; at += request)
      reader->ReadBlock(buffer.data(), request);
    reader->DoneBlockReader();
    benchmark::DoNotOptimize(buffer.data());
  }
  SetBytes(state, kBlockSize);
}

void BM_BlockReader_Compressed(benchmark::State& state) {
  BM_BlockReader(state, false);
}
void BM_BlockReader_Stored(benchmark::State& state) {
  BM_BlockReader(state, true);
}

void BM_Inflate_BlockData(benchmark::State& state) {
  static const Bytes stream = ZlibCompress(BlockData(), 9);
  InflateMemoryToMemory(state, stream, kBlockSize);
}

// The CRC-32 checks the block reader must make: every chunk of the compressed data, byte by
// byte. Counted in decoded bytes, so that it compares with the inflate figures directly.
void BM_CRC32_OfBlockChunks(benchmark::State& state) {
  static const Bytes stream = ZlibCompress(BlockData(), 9);
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += kChunkSize)
      benchmark::DoNotOptimize(
          GetCRC32(stream.data() + at, std::min(kChunkSize, stream.size() - at)));
  }
  SetBytes(state, kBlockSize);
}

void BM_GetCRC32(benchmark::State& state) {
  Bytes buffer = test::SampleEngine(4096, 5);
  for (auto _ : state)
    benchmark::DoNotOptimize(GetCRC32(buffer.data(), buffer.size()));
  SetBytes(state, buffer.size());
}

void BM_ZlibCRC32(benchmark::State& state) {
  Bytes buffer = test::SampleEngine(4096, 5);
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, buffer.data(), static_cast<uInt>(buffer.size())));
  SetBytes(state, buffer.size());
}

BENCHMARK(BM_DecompressStream_FileToFile)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Inflate_FileToFile)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Inflate_MemoryToMemory)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_BlockReader_Compressed)
    ->Arg(4096)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlockReader_Stored)->Arg(4096)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Inflate_BlockData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CRC32_OfBlockChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetCRC32);
BENCHMARK(BM_ZlibCRC32);

// The console report, keeping each benchmark's bytes per second for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end())
        rates[run.benchmark_name()] = found->second.value;
    }
  }
  std::map<std::string, double> rates;
};

} // namespace
} // namespace setup

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setup::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* name, const char* of, const char* against, const char* goal) {
    auto a = reporter.rates.find(of), b = reporter.rates.find(against);
    if (a != reporter.rates.end() && b != reporter.rates.end() && b->second > 0)
      std::printf("%-52s %5.2f  (goal %s)\n", name, a->second / b->second, goal);
  };
  std::printf("\nratios of bytes per second:\n");
  ratio("DecompressStream file->file / inflate file->file",
        "BM_DecompressStream_FileToFile/min_time:3.000/real_time",
        "BM_Inflate_FileToFile/min_time:3.000/real_time", ">= 0.95");
  ratio("DecompressStream file->file / inflate memory->memory",
        "BM_DecompressStream_FileToFile/min_time:3.000/real_time",
        "BM_Inflate_MemoryToMemory/min_time:3.000/real_time", "none");
  ratio("inflate file->file / inflate memory->memory",
        "BM_Inflate_FileToFile/min_time:3.000/real_time",
        "BM_Inflate_MemoryToMemory/min_time:3.000/real_time", "none");
  ratio("BlockReader compressed, 4096-byte requests / inflate",
        "BM_BlockReader_Compressed/4096/real_time", "BM_Inflate_BlockData/real_time", ">= 0.9");
  ratio("BlockReader compressed, 1-byte requests / inflate",
        "BM_BlockReader_Compressed/1/real_time", "BM_Inflate_BlockData/real_time", "none");
  ratio("BlockReader stored, 4096-byte requests / inflate", "BM_BlockReader_Stored/4096/real_time",
        "BM_Inflate_BlockData/real_time", "none");
  ratio("BlockReader stored, 1-byte requests / inflate", "BM_BlockReader_Stored/1/real_time",
        "BM_Inflate_BlockData/real_time", "none");
  ratio("GetCRC32 / zlib crc32, 4096-byte buffers", "BM_GetCRC32", "BM_ZlibCRC32", "none");
  // With the chunk CRCs done one table lookup per byte, the block reader can reach at best
  // inflate's time over inflate's time plus the CRCs' time.
  auto inflateRate = reporter.rates.find("BM_Inflate_BlockData/real_time");
  auto crcRate = reporter.rates.find("BM_CRC32_OfBlockChunks/real_time");
  if (inflateRate != reporter.rates.end() && crcRate != reporter.rates.end())
    std::printf("%-52s %5.2f  (inflate plus the mandatory chunk CRCs)\n",
                "BlockReader ceiling: inflate / (inflate + CRC-32)",
                1.0 / (1.0 + inflateRate->second / crcRate->second));
  std::error_code ignored;
  std::filesystem::remove_all(setup::ScratchFolder(), ignored);
  return 0;
}
