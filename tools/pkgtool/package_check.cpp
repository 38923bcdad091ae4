#include "package_check.h"

#include "compression/block_reader.h"
#include "errors/byte_order.h"
#include "errors/exception.h"
#include "messages/setup_messages.h"
#include "messages_source.h"
#include "package/package_acceptance.h"
#include "package_text.h"
#include "payload_check.h"
#include "stub_check.h"
#include "text/hex.h"

#include <algorithm>
#include <functional>

namespace setup::pkgtool {

namespace {

// A destination that keeps nothing and counts what it was given.
class CountingFile final : public File {
public:
  std::int32_t Size() override { return static_cast<std::int32_t>(written); }
  std::int32_t Position() override { return static_cast<std::int32_t>(written); }
  void Seek(std::int32_t) override {}
  void ReadExact(void*, std::uint32_t) override { throw EInOutError(5); }
  void WriteExact(const void*, std::uint32_t count) override { written += count; }
  void Close() override {}
  std::int64_t written = 0;
};

// The package's bytes, read as the loader reads its own file. A file past 2 GiB is seen as its
// first 2 GiB, as the loader's 32-bit offsets see it.
class BytesFile final : public File {
public:
  explicit BytesFile(std::span<const std::uint8_t> bytes)
      : bytes_(bytes.first(std::min<std::size_t>(bytes.size(), INT32_MAX))) {}
  std::int32_t Size() override { return static_cast<std::int32_t>(bytes_.size()); }
  std::int32_t Position() override { return position_; }
  void Seek(std::int32_t position) override {
    if (position < 0)
      throw EInOutError(kIoReadBeyondEnd);
    position_ = position;
  }
  void ReadExact(void* buffer, std::uint32_t count) override {
    auto at = static_cast<std::size_t>(position_);
    if (at > bytes_.size() || count > bytes_.size() - at)
      throw EInOutError(kIoReadBeyondEnd);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), count,
                static_cast<std::uint8_t*>(buffer));
    position_ += static_cast<std::int32_t>(count);
  }
  void WriteExact(const void*, std::uint32_t) override { throw EInOutError(5); }
  void Close() override {}

private:
  std::span<const std::uint8_t> bytes_;
  std::int32_t position_ = 0;
};

class Checker {
public:
  explicit Checker(PackageReport& report) : report_(report) {}

  // Runs one check; false (and no further checks) when it fails. `check` answers whether it
  // passed and may say what it found; an exception of the loader's family fails it. A failed
  // check is described by `problem`, in the packager's words: what the loader's readers say
  // (a zlib code, a short read) tells the packager nothing about what to fix.
  bool Run(const std::string& name, const std::string& problem,
           const std::function<bool(std::string&)>& check) {
    std::string detail;
    bool passed = false;
    try {
      passed = check(detail);
    } catch (const Exception&) {
      // What the check found before the reader failed stays: it says where to look.
    }
    if (!passed)
      detail = detail.empty() ? problem : problem + " (" + detail + ")";
    report_.checks.push_back({name, passed, detail});
    return passed;
  }

private:
  PackageReport& report_;
};

} // namespace

std::vector<Region> ListRegions(const PackageMarker& marker, const OffsetTable& t,
                                std::int64_t fileSize) {
  std::vector<Region> regions = {
      {"payload", t.OffsetPayload, 0},
      {"engine", t.OffsetEngine, 0},
      {"messages", t.OffsetMessages, 0},
      {"setup data", t.OffsetSetupData, 0},
      {"offset table", marker.OffsetTableOffset, 0},
  };
  // A region ends where the next one begins; of two that begin at the same offset (an empty
  // payload, say) the one listed first is taken to be the empty one.
  for (std::size_t i = 0; i < regions.size(); ++i) {
    std::int64_t end = fileSize;
    for (std::size_t j = 0; j < regions.size(); ++j) {
      std::int64_t start = regions[j].offset;
      if (j != i && (start > regions[i].offset || (start == regions[i].offset && j > i)))
        end = std::min(end, start);
    }
    regions[i].size = std::max<std::int64_t>(end - regions[i].offset, 0);
  }
  regions[1].size = t.CompressedSizeEngine;
  regions[4].size = kOffsetTableSize;
  return regions;
}

namespace {

constexpr const char* kTableDamaged = "the offset table is damaged";
constexpr const char* kEngineDamaged = "the engine's data is damaged";

// Whether nothing of the file lies at `offset`.
bool OutsideFile(std::int64_t offset, std::int32_t fileSize) {
  return offset < 0 || offset >= fileSize;
}

// What the loader passes on or reads past without a check of its own, which the engine trips
// over or which tells of a table that does not describe its package.
void WarnOfRegionsOutsideTheFile(PackageReport& report, const OffsetTable& table) {
  if (table.OffsetPayload < 0 || table.OffsetPayload > report.fileSize)
    report.warnings.push_back("the payload lies outside the file (OffsetPayload " +
                              std::to_string(table.OffsetPayload) + ", " +
                              std::to_string(report.fileSize) +
                              " bytes in the file): the loader hands it on to the engine "
                              "unchecked, and the engine will not find it");
}

// Reports every check the loader makes, in its order, each judged by the loader's own code
// (package/package_acceptance.h and the messages reader); the report adds only the words, the
// regions and the warnings. True when the loader accepts the package up to the engine's start.
bool RunChecks(PackageReport& report, File& file, unsigned codePage) {
  Checker checker(report);
  report.fileSize = file.Size();
  if (!checker.Run("marker readable", "the file is too short to be a package", [&](std::string&) {
        report.marker = ReadMarker(file);
        return true;
      }))
    return false;
  const PackageMarker& marker = *report.marker;
  const MarkerCheck markerCheck = CheckMarker(marker, report.fileSize);
  if (!checker.Run("marker id is \"Tolm\"", "not a package (a bare loader stub?)",
                   [&](std::string&) { return markerCheck != MarkerCheck::WrongId; }))
    return false;
  if (!checker.Run("marker complement", "the package marker is damaged",
                   [&](std::string&) { return markerCheck != MarkerCheck::WrongComplement; }))
    return false;
  // The loader reads the table wherever a sound marker puts it. One in the program's DOS header,
  // in front of the marker's end, is no package's: where no table is found there, the marker is
  // what is wrong, and it is reported so.
  const bool inDosHeader = !LocatesOffsetTable(marker, report.fileSize);
  if (!checker.Run("offset table inside the file", "the offset table lies outside the file",
                   [&](std::string&) {
                     if (markerCheck != MarkerCheck::Sound)
                       return false;
                     return !inDosHeader ||
                            CheckOffsetTable(ReadOffsetTable(file, marker), report.fileSize) !=
                                OffsetTableCheck::WrongId;
                   }))
    return false;
  if (inDosHeader)
    report.warnings.push_back("the offset table begins at " +
                              std::to_string(marker.OffsetTableOffset) +
                              ", in the program's DOS header in front of the marker's end");
  if (!checker.Run("offset table id", kTableDamaged, [&](std::string&) {
        report.table = ReadOffsetTable(file, marker);
        return CheckOffsetTable(*report.table, report.fileSize) != OffsetTableCheck::WrongId;
      }))
    return false;
  const OffsetTable& table = *report.table;
  report.regions = ListRegions(marker, table, report.fileSize);
  if (!checker.Run("file not shorter than TotalSize",
                   "the file is shorter than its package (cut short?)", [&](std::string& detail) {
                     detail = std::to_string(report.fileSize) + " bytes, TotalSize " +
                              std::to_string(table.TotalSize);
                     return CheckOffsetTable(table, report.fileSize) == OffsetTableCheck::Sound;
                   }))
    return false;
  WarnOfRegionsOutsideTheFile(report, table);

  // A region the table places outside the file is what the packager has to mend, whatever the
  // reader that trips over it says.
  const bool messagesOutside = OutsideFile(table.OffsetMessages, report.fileSize);
  if (!checker.Run(
          "messages", messagesOutside ? kTableDamaged : "the messages are damaged",
          [&](std::string& detail) {
            if (messagesOutside)
              detail = "it places the messages outside the file";
            HeapBlockReader reader;
            LoadedMessages messages = ReadMessagesFile(file, table.OffsetMessages, *reader);
            report.messagesHeader = messages.header;
            for (int number : {kMsgErrorCaption, kMsgTempFileFailed, kMsgEngineStartFailed,
                               kMsgPromptCaption, kMsgSetupCorrupt, kMsgStartupPrompt})
              report.messages.emplace_back(number, messages.texts[number]);
            auto text = [&](int number) { return std::string(messages.texts[number]); };
            for (std::string& warning : LoaderTextProblems(text))
              report.warnings.push_back(std::move(warning));
            for (std::string& warning : LoaderTextWarnings(
                     text, [&](const std::string& bytes) { return ShownText(bytes, codePage); }))
              report.warnings.push_back(std::move(warning));
            report.allMessages.assign(messages.texts.begin(), messages.texts.end());
            return true;
          }))
    return false;
  const bool setupDataOutside = OutsideFile(table.OffsetSetupData, report.fileSize);
  if (!checker.Run("setup data id", setupDataOutside ? kTableDamaged : "the setup data is damaged",
                   [&](std::string& detail) {
                     if (setupDataOutside)
                       detail = "it places the setup data outside the file";
                     return HasSetupDataId(file, table);
                   }))
    return false;
  if (!checker.Run("setup header", "the setup header is damaged", [&](std::string&) {
        SetupHeader header;
        bool read = ReadSetupHeader(file, header);
        if (read)
          report.setupHeader = header;
        return read;
      }))
    return false;
  const std::int64_t engineEnd = std::int64_t{table.OffsetEngine} + table.CompressedSizeEngine;
  const bool engineOutside = OutsideFile(table.OffsetEngine, report.fileSize) ||
                             table.CompressedSizeEngine < 0 || engineEnd > report.fileSize;
  EngineCheck engineCheck = EngineCheck::DamagedData;
  if (!checker.Run("engine stream", engineOutside ? kTableDamaged : kEngineDamaged,
                   [&](std::string& detail) {
                     if (engineOutside)
                       detail = "it places the engine outside the file";
                     file.Seek(table.OffsetEngine);
                     CountingFile sink;
                     std::uint32_t adler = 0;
                     engineCheck = InflateEngine(file, table, sink, adler);
                     switch (engineCheck) {
                     case EngineCheck::NegativeSize:
                       detail = "UncompressedSizeEngine is " +
                                std::to_string(table.UncompressedSizeEngine);
                       return false;
                     case EngineCheck::DamagedData:
                       return false;
                     case EngineCheck::LongerThanSize:
                       report.engineSize = sink.written;
                       detail = "decodes to more than UncompressedSizeEngine (" +
                                std::to_string(table.UncompressedSizeEngine) + " bytes)";
                       return false;
                     case EngineCheck::WrongAdler:
                     case EngineCheck::Sound:
                       break;
                     }
                     report.engineSize = sink.written;
                     report.engineAdler = adler;
                     return true;
                   }))
    return false;
  if (engineOutside)
    report.warnings.push_back("the engine's region runs past the end of the file (" +
                              std::to_string(table.CompressedSizeEngine) + " bytes from offset " +
                              std::to_string(table.OffsetEngine) +
                              "): the loader reads the engine's stream only up to its end");
  if (!checker.Run("engine Adler-32", kEngineDamaged, [&](std::string& detail) {
        detail = "decoded 0x" + UpperHex(*report.engineAdler, 8) + ", AdlerEngine 0x" +
                 UpperHex(table.AdlerEngine, 8);
        return engineCheck == EngineCheck::Sound;
      }))
    return false;
  return true;
}

} // namespace

std::optional<SetupDataParts> SplitSetupData(std::span<const std::uint8_t> bytes,
                                             const std::vector<Region>& regions) {
  auto region = std::find_if(regions.begin(), regions.end(),
                             [](const Region& r) { return r.name == "setup data"; });
  if (region == regions.end() || region->offset < 0)
    return std::nullopt;
  // The setup header's block, whose length its header's sizes give (BlockSizeInFile).
  const std::int64_t block = region->offset + std::int64_t{kSetupDataIdSize};
  if (block + std::int64_t{kBlockHeaderSize} > region->offset + region->size ||
      block + std::int64_t{kBlockHeaderSize} > static_cast<std::int64_t>(bytes.size()))
    return std::nullopt;
  std::int64_t blockSize = BlockSizeInFile(LoadLE32Signed(bytes.data() + block + 4),
                                           LoadLE32Signed(bytes.data() + block + 8));
  if (blockSize < 0)
    return std::nullopt;
  std::int64_t header = std::int64_t{kSetupDataIdSize} + blockSize;
  if (header > region->size)
    return std::nullopt;
  return SetupDataParts{region->offset, region->size, header, region->offset + header,
                        region->size - header};
}

bool LocatesOffsetTable(const PackageMarker& marker, std::int32_t fileSize) {
  return marker.OffsetTableOffset >= static_cast<std::int32_t>(kMarkerOffset + kMarkerSize) &&
         IsValidMarker(marker, fileSize);
}

const Check* PackageReport::FirstFailure() const {
  for (const Check& check : checks)
    if (!check.passed)
      return &check;
  return nullptr;
}

PackageReport CheckPackage(const std::string& path, std::span<const std::uint8_t> bytes,
                           unsigned codePage) {
  PackageReport report;
  report.path = path;
  BytesFile file(bytes);
  report.loaderAccepts = RunChecks(report, file, codePage);
  if (report.setupHeader)
    report.setupData = SplitSetupData(bytes, report.regions);
  report.complete = report.loaderAccepts;
  // Last, as the loader itself does not make it: whether the program in front of the package
  // is a loader at all, which would make these checks before it runs the engine.
  if (report.complete) {
    StubIdentity stub = IdentifyStub(bytes);
    report.checks.push_back({"stub is a loader", stub.isLoader,
                             stub.isLoader ? ""
                                           : "the program in front of the package is not a "
                                             "loader stub (it is " +
                                                 stub.what + ")"});
    report.complete = stub.isLoader;
  }
  CheckRecordedPayload(report, bytes);
  return report;
}

} // namespace setup::pkgtool
