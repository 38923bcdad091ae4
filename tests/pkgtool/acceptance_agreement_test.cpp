// The loader and pkgtool judge a package alike. Damaged variants of one sound package, drawn from
// a fixed seed (bytes changed, the file cut at many lengths, the marker's and the offset table's
// fields set to boundary and random values), are each run through the loader's whole sequence on
// the in-memory platform, up to the engine's start, and through pkgtool's checks; every variant
// the one accepts the other accepts too.
//
// Beyond the loader's checks pkgtool judges the payload against the record build writes into the
// stub (the loader never reads the payload). The same variants of a package with the record are
// judged too: where a variant leaves the payload and the regions' places as they were, the two
// verdicts are the same; where it changes them and the loader still accepts, pkgtool calls the
// payload damaged, and that check alone fails.
#include "builder/package_writer.h"
#include "errors/byte_order.h"
#include "loader/main_sequence.h"
#include "memory_platform.h"
#include "messages/setup_messages.h"
#include "package_check.h"
#include "package_fixture.h"
#include "payload/payload_record.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace setup {
namespace {

struct Variant {
  std::string name; // how it differs from the sound package
  Bytes bytes;
  bool stubIntact = true; // the program in front of the package is unchanged
  // The payload's bytes or the offsets that place the payload area differ from the sound one's.
  bool payloadChanged = false;
};

std::string Hex(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The fields a variant sets: the marker's table offset (its complement set to match, so that
// the offset itself is judged) and the offset table's eight numbers.
struct Field {
  const char* name;
  std::size_t at; // where its four bytes begin
};

class VariantMaker {
public:
  VariantMaker(const BuiltPackage& sound, std::size_t stubSize)
      : sound_(sound), stubSize_(stubSize), random_(20240611) {}

  std::vector<Variant> All() {
    ChangedBytes();
    ChangedRecordBytes();
    Cuts();
    FieldValues(/*names=*/{});
    return std::move(variants_);
  }

  // The fields that place regions, alone.
  std::vector<Variant> RegionFields() {
    FieldValues({"CompressedSizeEngine", "OffsetPayload"});
    return std::move(variants_);
  }

private:
  std::size_t Below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  std::int64_t Size() const { return static_cast<std::int64_t>(sound_.bytes.size()); }

  void Flip(Variant& variant, std::size_t at) {
    auto mask = static_cast<std::uint8_t>(1 + Below(255));
    variant.bytes[at] ^= mask;
    variant.name += " " + Hex(static_cast<std::int64_t>(at)) + "^" + Hex(mask);
    if (at < stubSize_)
      variant.stubIntact = false;
    const auto payloadAt = static_cast<std::size_t>(sound_.table.OffsetPayload);
    if (at >= payloadAt && at < static_cast<std::size_t>(sound_.table.OffsetEngine))
      variant.payloadChanged = true;
    // The records' offsets: the marker's table offset, OffsetEngine and the three behind
    // AdlerEngine.
    const auto table = static_cast<std::size_t>(sound_.marker.OffsetTableOffset);
    if ((at >= kMarkerOffset + 4 && at < kMarkerOffset + kMarkerSize) ||
        (at >= table + 16 && at < table + 20) || (at >= table + 32 && at < table + 44))
      variant.payloadChanged = true;
  }

  // One to four bytes anywhere: mostly the engine's stream, which is most of the file.
  void ChangedBytes() {
    for (int i = 0; i < 350; ++i) {
      Variant variant{"bytes changed:", sound_.bytes};
      for (std::size_t k = 1 + Below(4); k > 0; --k)
        Flip(variant, Below(sound_.bytes.size()));
      variants_.push_back(std::move(variant));
    }
  }

  // One byte in the records and the heads of the blocks, where a single byte decides most.
  void ChangedRecordBytes() {
    const OffsetTable& t = sound_.table;
    const std::pair<std::size_t, std::size_t> ranges[] = {
        {kMarkerOffset, kMarkerSize},
        {static_cast<std::size_t>(sound_.marker.OffsetTableOffset), kOffsetTableSize},
        {static_cast<std::size_t>(t.OffsetMessages), 64},
        {static_cast<std::size_t>(t.OffsetSetupData), 64},
        {static_cast<std::size_t>(t.OffsetEngine), 16},
    };
    for (int i = 0; i < 150; ++i) {
      const auto& [start, length] = ranges[Below(std::size(ranges))];
      Variant variant{"record byte changed:", sound_.bytes};
      Flip(variant, start + Below(length));
      variants_.push_back(std::move(variant));
    }
  }

  // The file cut short: in the DOS header, at every region's edges, and at random lengths.
  void Cuts() {
    std::vector<std::int64_t> lengths;
    for (std::int64_t length = 0; length <= 0x40; length += 4)
      lengths.push_back(length);
    const OffsetTable& t = sound_.table;
    const std::int64_t edges[] = {t.OffsetPayload,
                                  t.OffsetEngine,
                                  std::int64_t{t.OffsetEngine} + t.CompressedSizeEngine,
                                  t.OffsetMessages,
                                  t.OffsetSetupData,
                                  sound_.marker.OffsetTableOffset,
                                  std::int64_t{sound_.marker.OffsetTableOffset} +
                                      std::int64_t{kOffsetTableSize},
                                  t.TotalSize};
    for (std::int64_t edge : edges)
      for (std::int64_t delta = -2; delta <= 2; ++delta)
        lengths.push_back(edge + delta);
    for (int i = 0; i < 150; ++i)
      lengths.push_back(static_cast<std::int64_t>(Below(sound_.bytes.size())));
    for (std::int64_t length : lengths) {
      if (length < 0 || length >= Size())
        continue;
      Bytes cut(sound_.bytes.begin(), sound_.bytes.begin() + static_cast<std::ptrdiff_t>(length));
      variants_.push_back({"cut to " + std::to_string(length) + " bytes", std::move(cut),
                           static_cast<std::size_t>(length) >= stubSize_});
    }
  }

  // Every field named in `names` (all when it is empty) set to the values at the edges of what
  // it may hold and of the file, to the other regions' offsets, and to random values.
  void FieldValues(const std::vector<std::string>& names) {
    const auto table = static_cast<std::size_t>(sound_.marker.OffsetTableOffset);
    const Field fields[] = {
        {"OffsetTableOffset", kMarkerOffset + 4},
        {"TotalSize", table + 12},
        {"OffsetEngine", table + 16},
        {"CompressedSizeEngine", table + 20},
        {"UncompressedSizeEngine", table + 24},
        {"AdlerEngine", table + 28},
        {"OffsetMessages", table + 32},
        {"OffsetSetupData", table + 36},
        {"OffsetPayload", table + 40},
    };
    const OffsetTable& t = sound_.table;
    for (const Field& field : fields) {
      if (!names.empty() && std::find(names.begin(), names.end(), field.name) == names.end())
        continue;
      const auto sound = static_cast<std::int32_t>(LoadLE32(sound_.bytes.data() + field.at));
      const auto size = static_cast<std::int32_t>(Size());
      std::vector<std::int64_t> values = {
          0, 1, -1, INT32_MIN, INT32_MAX, size - 1, size, size + 1, std::int64_t{sound} - 1,
          std::int64_t{sound} + 1, kMarkerOffset, kMarkerOffset + kMarkerSize, t.OffsetPayload,
          t.OffsetEngine, t.OffsetMessages, t.OffsetSetupData, t.CompressedSizeEngine,
          t.UncompressedSizeEngine, std::int64_t{sound_.marker.OffsetTableOffset},
          // the engine's region up to the file's end, and past it
          size - t.OffsetEngine, size - t.OffsetEngine + 1};
      for (int i = 0; i < 12; ++i)
        values.push_back(static_cast<std::int32_t>(random_()));
      for (int i = 0; i < 12; ++i)
        values.push_back(static_cast<std::int64_t>(Below(sound_.bytes.size() + 64)) - 32);
      for (std::int64_t value : values) {
        auto stored = static_cast<std::uint32_t>(value);
        Variant variant{std::string(field.name) + " = " + std::to_string(value), sound_.bytes};
        StoreLE32(variant.bytes.data() + field.at, stored);
        // Every offset may end the payload area or begin it elsewhere; sizes and sums do not.
        const std::string name = field.name;
        variant.payloadChanged =
            name.starts_with("Offset") && stored != LoadLE32(sound_.bytes.data() + field.at);
        if (field.at == kMarkerOffset + 4)
          StoreLE32(variant.bytes.data() + field.at + 4, ~stored);
        variants_.push_back(std::move(variant));
      }
    }
  }

  const BuiltPackage& sound_;
  std::size_t stubSize_;
  std::mt19937 random_;
  std::vector<Variant> variants_;
};

// The loader's verdict: true when it got as far as starting the engine. A refusal is one error
// box, and nothing started.
bool LoaderAccepts(const Bytes& package) {
  test::MemoryPlatform platform(package, "/SP-");
  RunMainSequence(platform);
  ReleaseMessages();
  EXPECT_LE(platform.engineStarts, 1);
  EXPECT_EQ(platform.boxes, platform.engineStarts == 0 ? 1 : 0);
  return platform.engineStarts == 1;
}

bool Warned(const pkgtool::PackageReport& report, const std::string& start) {
  return std::any_of(report.warnings.begin(), report.warnings.end(),
                     [&](const std::string& warning) { return warning.starts_with(start); });
}

struct Tally {
  int variants = 0;
  int accepted = 0;
  int payloadOutside = 0; // accepted with the payload outside the file
  int engineBeyond = 0;   // accepted with the engine's region past the file's end
  int payloadDamaged = 0; // accepted by the loader, the payload called damaged by pkgtool
};

// Judges every variant by both and expects the same verdict; what the loader passes over
// unchecked is a warning. In a package that records its payload (`recorded`), a variant that
// changes the payload and that the loader accepts is damaged to pkgtool by the payload's check.
void ExpectAgreement(const std::vector<Variant>& variants, Tally& tally, bool recorded = false) {
  for (const Variant& variant : variants) {
    bool loader = LoaderAccepts(variant.bytes);
    pkgtool::PackageReport report = pkgtool::CheckPackage("variant", variant.bytes);
    const pkgtool::Check* failed = report.FirstFailure();
    std::string verdict = failed ? failed->name + ": " + failed->detail : "ok";
    EXPECT_EQ(report.loaderAccepts, loader)
        << variant.name << ": the loader " << (loader ? "accepts" : "refuses")
        << " it, pkgtool says " << verdict;
    // The stub's own check is pkgtool's alone; with the stub as it was, it changes nothing.
    if (variant.stubIntact && !(recorded && variant.payloadChanged && loader)) {
      EXPECT_EQ(report.Passed(), loader) << variant.name << ": pkgtool says " << verdict;
    } else if (variant.stubIntact) {
      ++tally.payloadDamaged;
      EXPECT_FALSE(report.Passed()) << variant.name << ": pkgtool says " << verdict;
      EXPECT_TRUE(failed && failed->name == "payload as recorded")
          << variant.name << ": pkgtool says " << verdict;
    }
    ++tally.variants;
    if (!loader || !report.table)
      continue;
    ++tally.accepted;
    const OffsetTable& t = *report.table;
    if (t.OffsetPayload < 0 || t.OffsetPayload > report.fileSize) {
      ++tally.payloadOutside;
      EXPECT_TRUE(Warned(report, "the payload lies outside the file")) << variant.name;
    }
    if (std::int64_t{t.OffsetEngine} + t.CompressedSizeEngine > report.fileSize) {
      ++tally.engineBeyond;
      EXPECT_TRUE(Warned(report, "the engine's region runs past the end of the file"))
          << variant.name;
    }
  }
}

TEST(AcceptanceAgreementTest, LoaderAndVerifyJudgeEveryDamagedVariantAlike) {
  test::FixtureOptions options;
  PackageParts parts = test::SoundParts(options);
  BuiltPackage sound = BuildPackage(parts);
  ASSERT_TRUE(LoaderAccepts(sound.bytes));
  ASSERT_TRUE(pkgtool::CheckPackage("sound", sound.bytes).Passed());
  // Bytes behind the package (a signature's, say), in which a stream whose size runs past the
  // file's end can still end.
  BuiltPackage trailed = BuildPackage(parts, {.trailing = Bytes(40000, 0xC3)});
  ASSERT_TRUE(LoaderAccepts(trailed.bytes));

  Tally tally;
  ExpectAgreement(VariantMaker(sound, options.stub.size()).All(), tally);
  ExpectAgreement(VariantMaker(trailed, options.stub.size()).RegionFields(), tally);
  // The variants reach both verdicts, and the cases the two once judged apart.
  EXPECT_GT(tally.accepted, 100);
  EXPECT_GT(tally.variants - tally.accepted, 500);
  EXPECT_GT(tally.payloadOutside, 5);
  EXPECT_GT(tally.engineBeyond, 0);
  EXPECT_EQ(tally.payloadDamaged, 0); // nothing records the payload

  // The same with the payload recorded, as pkgtool build writes it.
  parts.stub = WithPayloadRecord(parts.stub, parts.payload);
  BuiltPackage recorded = BuildPackage(parts);
  ASSERT_TRUE(LoaderAccepts(recorded.bytes));
  ASSERT_TRUE(pkgtool::CheckPackage("recorded", recorded.bytes).Passed());
  Tally recordedTally;
  ExpectAgreement(VariantMaker(recorded, parts.stub.size()).All(), recordedTally,
                  /*recorded=*/true);
  EXPECT_GT(recordedTally.accepted, 100);
  // The payload's bytes changed, and OffsetPayload moved, where the loader runs the engine.
  EXPECT_GT(recordedTally.payloadDamaged, 10);
  RecordProperty("payloadDamaged", recordedTally.payloadDamaged);
  RecordProperty("variants", tally.variants);
  RecordProperty("accepted", tally.accepted);
}

} // namespace
} // namespace setup
