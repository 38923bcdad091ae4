#include "package_check.h"

#include "compression/block_reader.h"
#include "compression/stream_decompressor.h"
#include "compression/zlib_binding.h"
#include "errors/exception.h"
#include "messages/setup_messages.h"
#include "messages_source.h"
#include "package_text.h"
#include "stub_check.h"

#include <algorithm>
#include <cstring>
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
  Checker(PackageReport& report, File& file) : report_(report), file_(file) {}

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
      detail.clear();
    }
    if (!passed)
      detail = detail.empty() ? problem : problem + " (" + detail + ")";
    report_.checks.push_back({name, passed, detail});
    return passed;
  }

  void Read(std::int32_t offset, void* bytes, std::size_t size) {
    file_.Seek(offset);
    file_.ReadExact(bytes, static_cast<std::uint32_t>(size));
  }

private:
  PackageReport& report_;
  File& file_;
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

bool RunChecks(PackageReport& report, File& file, unsigned codePage) {
  Checker checker(report, file);
  report.fileSize = file.Size();
  std::uint8_t markerBytes[kMarkerSize];
  if (!checker.Run("marker readable", "the file is too short to be a package", [&](std::string&) {
        checker.Read(kMarkerOffset, markerBytes, kMarkerSize);
        report.marker = PackageMarker::Decode(markerBytes);
        return true;
      }))
    return false;
  const PackageMarker& marker = *report.marker;
  if (!checker.Run("marker id is \"Tolm\"", "not a package (a bare loader stub?)",
                   [&](std::string&) { return std::memcmp(marker.MarkerId, kMarkerId, 4) == 0; }))
    return false;
  if (!checker.Run("marker complement", "the package marker is damaged", [&](std::string&) {
        return marker.NotOffsetTableOffset == ~marker.OffsetTableOffset;
      }))
    return false;
  if (!checker.Run("offset table inside the file", "the offset table lies outside the file",
                   [&](std::string&) { return LocatesOffsetTable(marker, report.fileSize); }))
    return false;
  std::uint8_t tableBytes[kOffsetTableSize];
  if (!checker.Run("offset table id", "the offset table is damaged", [&](std::string&) {
        checker.Read(marker.OffsetTableOffset, tableBytes, kOffsetTableSize);
        report.table = OffsetTable::Decode(tableBytes);
        return std::memcmp(report.table->OffsetTableId, kOffsetTableId, 12) == 0;
      }))
    return false;
  const OffsetTable& table = *report.table;
  report.regions = ListRegions(marker, table, report.fileSize);
  if (!checker.Run(
          "regions inside the file", "the offset table is damaged", [&](std::string& detail) {
            const std::pair<const char*, std::int64_t> ends[] = {
                {"the payload", table.OffsetPayload},
                {"the engine", std::int64_t{table.OffsetEngine} + table.CompressedSizeEngine},
                {"the messages", table.OffsetMessages},
                {"the setup data", table.OffsetSetupData}};
            for (const auto& [what, end] : ends)
              if (end < 0 || end > report.fileSize || table.OffsetEngine < 0 ||
                  table.CompressedSizeEngine < 0) {
                detail = "it places " + std::string(what) + " outside the file";
                return false;
              }
            return true;
          }))
    return false;
  if (!checker.Run("file not shorter than TotalSize",
                   "the file is shorter than its package (cut short?)", [&](std::string& detail) {
                     detail = std::to_string(report.fileSize) + " bytes, TotalSize " +
                              std::to_string(table.TotalSize);
                     return report.fileSize >= table.TotalSize;
                   }))
    return false;
  if (!checker.Run("messages", "the messages are damaged", [&](std::string&) {
        HeapBlockReader reader;
        LoadedMessages messages = ReadMessagesFile(file, table.OffsetMessages, *reader);
        report.messagesHeader = messages.header;
        for (int number : {kMsgErrorCaption, kMsgTempFileFailed, kMsgEngineStartFailed,
                           kMsgPromptCaption, kMsgSetupCorrupt, kMsgStartupPrompt})
          report.messages.emplace_back(number, messages.texts[number]);
        auto text = [&](int number) { return std::string(messages.texts[number]); };
        report.warnings = LoaderTextProblems(text);
        for (std::string& warning : LoaderTextWarnings(
                 text, [&](const std::string& bytes) { return ShownText(bytes, codePage); }))
          report.warnings.push_back(std::move(warning));
        report.allMessages.assign(messages.texts.begin(), messages.texts.end());
        return true;
      }))
    return false;
  if (!checker.Run("setup data id", "the setup data is damaged", [&](std::string&) {
        std::uint8_t id[kSetupDataIdSize];
        checker.Read(table.OffsetSetupData, id, sizeof id);
        return std::memcmp(id, kSetupDataId, sizeof id) == 0;
      }))
    return false;
  if (!checker.Run("setup header", "the setup header is damaged", [&](std::string&) {
        SetupHeader header;
        HeapBlockReader reader;
        reader->InitBlockReader(file);
        ReadSetupRecord(*reader, header, kSetupHeaderStrings, kSetupHeaderFixedSize);
        report.setupHeader = header;
        return true;
      }))
    return false;
  if (!checker.Run("engine stream", "the engine's data is damaged", [&](std::string& detail) {
        file.Seek(table.OffsetEngine);
        CountingFile sink;
        std::uint32_t adler = 0;
        bool complete = DecompressStream(&file, table.CompressedSizeEngine, true, &sink,
                                         table.UncompressedSizeEngine, true, adler);
        report.engineSize = sink.written;
        if (!complete) {
          detail = "decodes to more than UncompressedSizeEngine (" +
                   std::to_string(table.UncompressedSizeEngine) + " bytes)";
          return false;
        }
        report.engineAdler = adler;
        return true;
      }))
    return false;
  if (!checker.Run("engine Adler-32", "the engine's data is damaged", [&](std::string& detail) {
        char text[64];
        std::snprintf(text, sizeof text, "decoded 0x%08X, AdlerEngine 0x%08X", *report.engineAdler,
                      table.AdlerEngine);
        detail = text;
        return *report.engineAdler == table.AdlerEngine;
      }))
    return false;
  return true;
}

} // namespace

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
  report.complete = RunChecks(report, file, codePage);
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
  return report;
}

} // namespace setup::pkgtool
