// The payload record: its bytes as documented, its refusals, its place among the stub's
// resources, and a payload judged against it in packages built by the package writer.
#include "builder/package_writer.h"
#include "errors/byte_order.h"
#include "package_fixture.h"
#include "payload/payload_record.h"
#include "pe/pe_image.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

PayloadRecord SampleRecord() {
  PayloadRecord record;
  record.offset = 0x12345;
  record.size = 1000;
  for (std::size_t i = 0; i < kSha256Size; ++i)
    record.sha256[i] = static_cast<std::uint8_t>(0xA0 + i);
  return record;
}

TEST(PayloadRecordTest, EncodesTheDocumentedFieldsAndReadsThemBack) {
  PayloadRecord record = SampleRecord();
  std::vector<std::uint8_t> bytes = record.Encode();
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SPLR");
  EXPECT_EQ(LoadLE16(bytes.data() + 4), 1);
  EXPECT_EQ(LoadLE16(bytes.data() + 6), 48);
  EXPECT_EQ(LoadLE32(bytes.data() + 8), 0x12345u);
  EXPECT_EQ(LoadLE32(bytes.data() + 12), 1000u);
  EXPECT_EQ(bytes[16], 0xA0);
  EXPECT_EQ(bytes[47], 0xA0 + 31);
  EXPECT_EQ(DecodePayloadRecord(bytes), record);
  // A later, longer record of the same version is read by the fields this reader knows.
  std::vector<std::uint8_t> longer = bytes;
  longer.resize(56, 0xEE);
  StoreLE16(longer.data() + 6, 56);
  EXPECT_EQ(DecodePayloadRecord(longer), record);
}

TEST(PayloadRecordTest, RefusesARecordItCannotRead) {
  struct Row {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
    bool newer;
  };
  const Row rows[] = {
      {"shorter than its head", [](auto& b) { b.resize(7); }, false},
      {"another id", [](auto& b) { b[3] = 'r'; }, false},
      {"version 2, of a later builder", [](auto& b) { StoreLE16(b.data() + 4, 2); }, true},
      {"version 0", [](auto& b) { StoreLE16(b.data() + 4, 0); }, false},
      {"a record size one below the fields'", [](auto& b) { StoreLE16(b.data() + 6, 47); }, false},
      {"a record size beyond its data", [](auto& b) { StoreLE16(b.data() + 6, 49); }, false},
      {"cut within the digest", [](auto& b) { b.resize(47); }, false},
      {"a negative offset", [](auto& b) { StoreLE32(b.data() + 8, 0x80000000u); }, false},
      {"a negative size", [](auto& b) { StoreLE32(b.data() + 12, 0xFFFFFFFFu); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::uint8_t> bytes = SampleRecord().Encode();
    row.change(bytes);
    try {
      DecodePayloadRecord(bytes);
      ADD_FAILURE() << "read";
    } catch (const EPayloadRecordError& error) {
      EXPECT_EQ(error.NewerVersion(), row.newer) << error.what();
    }
  }
}

// A package of the package writer whose stub records `recorded`, with `payload` behind it.
BuiltPackage PackageRecording(const Bytes& recorded, const Bytes& payload) {
  test::FixtureOptions options;
  options.payload = payload;
  PackageParts parts = test::SoundParts(options);
  parts.stub = WithPayloadRecord(parts.stub, recorded);
  return BuildPackage(parts);
}

TEST(PayloadRecordTest, TheStubRecordsThePayloadPlacedBehindIt) {
  const Bytes payload(5000, 0x5A);
  Bytes stub = WithPayloadRecord(test::FakeStub(), payload);
  PayloadRecordSearch search = FindPayloadRecord(stub);
  ASSERT_EQ(search.outcome, PayloadRecordSearch::Outcome::kFound) << search.problem;
  EXPECT_EQ(search.record->offset, static_cast<std::int32_t>(stub.size()));
  EXPECT_EQ(search.record->size, 5000);
  EXPECT_EQ(search.record->sha256, Sha256Of(payload));
  // Recorded again (a stub taken from a package), the one record is replaced.
  Bytes again = WithPayloadRecord(stub, Bytes(3, 1));
  search = FindPayloadRecord(again);
  ASSERT_EQ(search.outcome, PayloadRecordSearch::Outcome::kFound);
  EXPECT_EQ(search.record->size, 3);
  std::size_t records = 0;
  for (const auto& entry : pe::PeImage(again).Resources()->OfType(kPayloadRecordType))
    records += entry.first.name == pe::ResourceKey(std::u16string(kPayloadRecordName));
  EXPECT_EQ(records, 1u);

  BuiltPackage built = PackageRecording(payload, payload);
  EXPECT_EQ(built.table.OffsetPayload, static_cast<std::int32_t>(stub.size()));
  PayloadCheck check = CheckPayload(built.bytes, built.marker, built.table);
  EXPECT_EQ(check.state, PayloadCheck::State::kIntact) << check.detail;
  // The program's part alone is enough to find it, and its headers say how long that is.
  EXPECT_EQ(ProgramSizeFromHeaders(std::span(built.bytes).first(4096)),
            static_cast<std::int64_t>(stub.size()));
  EXPECT_EQ(FindPayloadRecord(std::span(built.bytes).first(stub.size())).outcome,
            PayloadRecordSearch::Outcome::kFound);
  EXPECT_EQ(ProgramSizeFromHeaders(Bytes(4096, 0)), 0);                     // not a PE image
  EXPECT_EQ(ProgramSizeFromHeaders(std::span(built.bytes).first(0x80)), 0); // no section table
}

TEST(PayloadRecordTest, AChangedCutOrGrownPayloadIsDamaged) {
  const Bytes payload(1000, 0x5A);
  struct Row {
    const char* what;
    Bytes recorded, packed; // the payload the stub records, the one packed behind it
    std::size_t flip;       // a payload byte to change, or SIZE_MAX
    const char* detail;
  };
  Bytes cut(payload.begin(), payload.end() - 1), grown = payload;
  grown.push_back(0x5A);
  const Row rows[] = {
      {"as recorded", payload, payload, SIZE_MAX, ""},
      {"the first byte changed", payload, payload, 0, "its SHA-256 is "},
      {"the last byte changed", payload, payload, 999, "its SHA-256 is "},
      {"cut by one byte", payload, cut, SIZE_MAX, "the payload area is 999 bytes"},
      // the recorded bytes are all there, as they were: only the extent tells
      {"grown by one byte", payload, grown, SIZE_MAX, "the payload area is 1001 bytes"},
      {"empty as recorded", {}, {}, SIZE_MAX, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BuiltPackage built = PackageRecording(row.recorded, row.packed);
    if (row.flip != SIZE_MAX)
      built.bytes[built.table.OffsetPayload + row.flip] ^= 0x01;
    PayloadCheck check = CheckPayload(built.bytes, built.marker, built.table);
    EXPECT_EQ(check.state,
              *row.detail ? PayloadCheck::State::kDamaged : PayloadCheck::State::kIntact);
    EXPECT_TRUE(check.detail.starts_with(row.detail)) << check.detail;
    EXPECT_EQ(check.areaSize, static_cast<std::int64_t>(row.packed.size()));
  }
}

TEST(PayloadRecordTest, APackageWithoutTheRecordCannotBeChecked) {
  BuiltPackage built = BuildPackage(test::SoundParts());
  EXPECT_EQ(FindPayloadRecord(built.bytes).outcome, PayloadRecordSearch::Outcome::kAbsent);
  PayloadCheck check = CheckPayload(built.bytes, built.marker, built.table);
  EXPECT_EQ(check.state, PayloadCheck::State::kNotRecorded);
  EXPECT_EQ(check.areaSize, 1000);
  // No PE image at all (a stand-in stub): nothing to look in.
  EXPECT_EQ(FindPayloadRecord(Bytes(0x200, 0)).outcome, PayloadRecordSearch::Outcome::kAbsent);
}

TEST(PayloadRecordTest, ARecordOfALaterVersionCannotBeCheckedADamagedOneIsDamaged) {
  for (int version : {2, 0}) {
    SCOPED_TRACE(version);
    test::FixtureOptions options;
    PackageParts parts = test::SoundParts(options);
    pe::PeImage image(parts.stub);
    pe::ResourceTree tree = *image.Resources();
    std::vector<std::uint8_t> record = SampleRecord().Encode();
    StoreLE16(record.data() + 4, static_cast<std::uint16_t>(version));
    tree.Put({kPayloadRecordType, std::u16string(kPayloadRecordName), 0}, {record, 0});
    parts.stub = image.WithResources(tree);
    BuiltPackage built = BuildPackage(parts);
    PayloadCheck check = CheckPayload(built.bytes, built.marker, built.table);
    EXPECT_EQ(check.state,
              version == 2 ? PayloadCheck::State::kNewer : PayloadCheck::State::kDamaged);
    EXPECT_NE(check.detail.find("version " + std::to_string(version)), std::string::npos)
        << check.detail;
  }
}

TEST(PayloadRecordTest, ThePayloadAreaEndsAtTheNextRegion) {
  PackageMarker marker{{'T', 'o', 'l', 'm'}, 900, ~900};
  OffsetTable table{};
  table.OffsetPayload = 100;
  table.OffsetEngine = 300;
  table.OffsetMessages = 500;
  table.OffsetSetupData = 700;
  EXPECT_EQ(PayloadAreaEnd(marker, table, 1000), 300); // the packages the builder writes
  table.OffsetPayload = 600;                           // between messages and setup data
  EXPECT_EQ(PayloadAreaEnd(marker, table, 1000), 700);
  table.OffsetPayload = 950; // behind the offset table: up to the file's end
  EXPECT_EQ(PayloadAreaEnd(marker, table, 1000), 1000);
  table.OffsetPayload = 300; // where the engine begins: empty
  EXPECT_EQ(PayloadAreaEnd(marker, table, 1000), 300);
  table.OffsetPayload = 1200; // beyond the file: empty
  EXPECT_EQ(PayloadAreaEnd(marker, table, 1000), 1200);
}

} // namespace
} // namespace setup
