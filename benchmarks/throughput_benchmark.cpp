// Throughput of the loader's two readers against their ceilings: the least work their jobs
// demand, written directly over zlib with the same data and the same buffer sizes.
//   - DecompressStream file to file, against plain inflate between the same files with the same
//     32000-byte buffers (the Adler-32 the package checks is the one inflate computes anyway);
//   - the block reader, against inflate of the chunks' data plus the byte-wise CRC-32 (GetCRC32)
//     of every chunk, straight into one output buffer.
// Every benchmark runs several times (scripts/benchmark.sh asks for 7, interleaved at random);
// the report ends with the minimum and the median time of each and the ratios they give.
#include "builder/compressed_block_writer.h"
#include "compression/block_reader.h"
#include "compression/crc32.h"
#include "compression/stream_decompressor.h"
#include "errors/byte_order.h"
#include "memory_file.h"
#include "package_fixture.h"

#include <algorithm>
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

// The decompressor's ceiling: plain inflate between the same files with its buffer sizes, each
// piece written as it comes.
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

// The whole block read in requests of `request` bytes, one after the other into one buffer, as
// the messages file is read.
void BM_BlockReader(benchmark::State& state, bool stored) {
  auto request = static_cast<std::size_t>(state.range(0));
  Bytes output(kBlockSize);
  test::MemoryFile file(Block(stored));
  HeapBlockReader reader;
  for (auto _ : state) {
    file.Seek(0);
    reader->InitBlockReader(file);
    for (std::size_t at = 0; at < kBlockSize; at += request)
      reader->ReadBlock(output.data() + at, request);
    reader->DoneBlockReader();
    benchmark::DoNotOptimize(output.data());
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

// The block reader's ceiling: each chunk's CRC-32 checked with GetCRC32, its data inflated (or,
// stored, copied) straight into one output buffer; no window, no requests, no file.
void BlockCeiling(benchmark::State& state, bool stored) {
  const Bytes& block = Block(stored);
  Bytes output(kBlockSize);
  for (auto _ : state) {
    z_stream stream{};
    if (!stored)
      inflateInit(&stream);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    std::uint8_t* copied = output.data();
    for (std::size_t at = kBlockHeaderSize; at < block.size();) {
      std::size_t n = std::min(kChunkSize, block.size() - at - 4);
      const std::uint8_t* chunk = block.data() + at + 4;
      if (GetCRC32(chunk, n) != LoadLE32(block.data() + at))
        state.SkipWithError("CRC mismatch");
      if (stored) {
        copied = std::copy_n(chunk, n, copied);
      } else {
        stream.next_in = const_cast<std::uint8_t*>(chunk);
        stream.avail_in = static_cast<uInt>(n);
        int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
          state.SkipWithError("inflate failed");
      }
      at += 4 + n;
    }
    if (!stored)
      inflateEnd(&stream);
    benchmark::DoNotOptimize(output.data());
  }
  SetBytes(state, kBlockSize);
}

void BM_Ceiling_InflateCRC32_Block(benchmark::State& state) {
  BlockCeiling(state, false);
}
void BM_Ceiling_CopyCRC32_StoredBlock(benchmark::State& state) {
  BlockCeiling(state, true);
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

BENCHMARK(BM_DecompressStream_FileToFile)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Inflate_FileToFile)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Inflate_MemoryToMemory)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_BlockReader_Compressed)
    ->Arg(4096)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Ceiling_InflateCRC32_Block)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockReader_Stored)->Arg(4096)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ceiling_CopyCRC32_StoredBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Inflate_BlockData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CRC32_OfBlockChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetCRC32);
BENCHMARK(BM_ZlibCRC32);

// The console report, keeping every repetition's bytes per second of every benchmark.
class SampleReporter : public benchmark::ConsoleReporter {
public:
  SampleReporter() : ConsoleReporter(OO_Tabular) {} // no colours: the report goes into files
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto found = run.counters.find("bytes_per_second");
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && found != run.counters.end())
        rates[Name(run)].push_back(found->second.value);
    }
  }
  // The function's name and its argument, without the options ("BM_BlockReader_Stored/4096").
  static std::string Name(const Run& run) {
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty())
      name += "/" + run.run_name.args;
    return name;
  }
  std::map<std::string, std::vector<double>> rates;
};

// The best (minimum time) and the median of a benchmark's repetitions, in bytes per second.
struct Summary {
  double best = 0, median = 0;
  std::size_t runs = 0;
};

Summary Summarise(std::vector<double> rates) {
  Summary summary;
  summary.runs = rates.size();
  if (rates.empty())
    return summary;
  std::sort(rates.begin(), rates.end());
  summary.best = rates.back();
  std::size_t middle = rates.size() / 2;
  summary.median = rates.size() % 2 ? rates[middle] : (rates[middle - 1] + rates[middle]) / 2;
  return summary;
}

} // namespace
} // namespace setup

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setup::SampleReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-40s %5s %14s %14s\n", "benchmark", "runs", "min time MB/s", "median MB/s");
  std::map<std::string, setup::Summary> summaries;
  for (const auto& [name, rates] : reporter.rates) {
    setup::Summary summary = setup::Summarise(rates);
    summaries[name] = summary;
    std::printf("%-40s %5zu %14.1f %14.1f\n", name.c_str(), summary.runs, summary.best / 1e6,
                summary.median / 1e6);
  }
  auto ratio = [&](const char* label, const char* of, const char* against, const char* goal) {
    auto a = summaries.find(of), b = summaries.find(against);
    if (a != summaries.end() && b != summaries.end() && b->second.best > 0)
      std::printf("%-58s %5.2f %6.2f  (goal %s)\n", label, a->second.best / b->second.best,
                  a->second.median / b->second.median, goal);
  };
  std::printf("\n%-58s %5s %6s\n", "ratio of throughputs", "min", "median");
  ratio("DecompressStream file->file / inflate file->file", "BM_DecompressStream_FileToFile",
        "BM_Inflate_FileToFile", ">= 0.95");
  ratio("BlockReader compressed, 4096-byte requests / inflate+CRC-32",
        "BM_BlockReader_Compressed/4096", "BM_Ceiling_InflateCRC32_Block", ">= 0.95");
  ratio("BlockReader stored, 4096-byte requests / copy+CRC-32", "BM_BlockReader_Stored/4096",
        "BM_Ceiling_CopyCRC32_StoredBlock", "none");
  ratio("BlockReader compressed, 1-byte requests / inflate+CRC-32", "BM_BlockReader_Compressed/1",
        "BM_Ceiling_InflateCRC32_Block", "none");
  ratio("inflate+CRC-32 block / inflate alone", "BM_Ceiling_InflateCRC32_Block",
        "BM_Inflate_BlockData", "none");
  ratio("inflate file->file / inflate memory->memory", "BM_Inflate_FileToFile",
        "BM_Inflate_MemoryToMemory", "none");
  ratio("GetCRC32 / zlib crc32, 4096-byte buffers", "BM_GetCRC32", "BM_ZlibCRC32", "none");
  std::error_code ignored;
  std::filesystem::remove_all(setup::ScratchFolder(), ignored);
  return 0;
}
