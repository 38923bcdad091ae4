#include "payload/payload_record.h"

#include "errors/byte_order.h"
#include "pe/pe_image.h"

#include <algorithm>
#include <cstring>

namespace setup {

namespace {

pe::ResourceId RecordId() {
  return {kPayloadRecordType, std::u16string(kPayloadRecordName), kPayloadRecordLanguage};
}

bool IsRecordEntry(const pe::ResourceId& id) {
  return id.type == pe::ResourceKey(kPayloadRecordType) &&
         id.name == pe::ResourceKey(std::u16string(kPayloadRecordName));
}

} // namespace

std::vector<std::uint8_t> PayloadRecord::Encode() const {
  std::vector<std::uint8_t> bytes(kPayloadRecordSize, 0);
  std::memcpy(bytes.data(), kPayloadRecordId, sizeof kPayloadRecordId);
  StoreLE16(bytes.data() + 4, kPayloadRecordVersion);
  StoreLE16(bytes.data() + 6, static_cast<std::uint16_t>(kPayloadRecordSize));
  StoreLE32(bytes.data() + 8, static_cast<std::uint32_t>(offset));
  StoreLE32(bytes.data() + 12, static_cast<std::uint32_t>(size));
  std::copy(sha256.begin(), sha256.end(), bytes.begin() + 16);
  return bytes;
}

PayloadRecord DecodePayloadRecord(std::span<const std::uint8_t> data) {
  if (data.size() < 8)
    throw EPayloadRecordError("the payload record is " + std::to_string(data.size()) +
                                  " bytes, shorter than its head",
                              false);
  if (!std::equal(std::begin(kPayloadRecordId), std::end(kPayloadRecordId), data.begin()))
    throw EPayloadRecordError("the payload record does not begin with \"SPLR\"", false);
  std::uint16_t version = LoadLE16(data.data() + 4);
  if (version != kPayloadRecordVersion)
    throw EPayloadRecordError("the payload record is of version " + std::to_string(version) +
                                  ", which this reader does not know",
                              version > kPayloadRecordVersion);
  std::uint16_t size = LoadLE16(data.data() + 6);
  if (size < kPayloadRecordSize || size > data.size())
    throw EPayloadRecordError("the payload record says it is " + std::to_string(size) +
                                  " bytes; its resource holds " + std::to_string(data.size()),
                              false);
  PayloadRecord record;
  record.offset = static_cast<std::int32_t>(LoadLE32(data.data() + 8));
  record.size = static_cast<std::int32_t>(LoadLE32(data.data() + 12));
  if (record.offset < 0 || record.size < 0)
    throw EPayloadRecordError("the payload record holds a negative offset or size", false);
  std::copy_n(data.begin() + 16, kSha256Size, record.sha256.begin());
  return record;
}

PayloadRecordSearch FindPayloadRecord(std::span<const std::uint8_t> file) {
  using Outcome = PayloadRecordSearch::Outcome;
  PayloadRecordSearch search;
  if (!pe::LooksLikePeImage(file))
    return search;
  std::optional<pe::ResourceTree> tree;
  try {
    tree = pe::PeImage(file).Resources();
  } catch (const pe::EPeFormatError& error) {
    search.outcome = Outcome::kDamaged;
    search.problem = "the stub's resources cannot be read: " + std::string(error.Text());
    return search;
  }
  if (!tree)
    return search;
  for (const auto& [id, data] : tree->OfType(kPayloadRecordType)) {
    if (!IsRecordEntry(id))
      continue;
    try {
      search.record = DecodePayloadRecord(data->bytes);
      search.outcome = Outcome::kFound;
    } catch (const EPayloadRecordError& error) {
      search.outcome = error.NewerVersion() ? Outcome::kNewer : Outcome::kDamaged;
      search.problem = std::string(error.Text());
    }
    break; // the first of its name, in whatever language
  }
  return search;
}

std::int64_t ProgramSizeFromHeaders(std::span<const std::uint8_t> head) {
  if (!pe::LooksLikePeImage(head))
    return 0;
  try {
    const std::uint32_t coff = pe::Read32(head, 0x3C, "the PE header's offset") + 4;
    const std::uint16_t sections = pe::Read16(head, coff + 2, "the section count");
    const std::uint16_t optionalSize = pe::Read16(head, coff + 16, "the optional header's size");
    const std::uint64_t table = std::uint64_t{coff} + 20 + optionalSize;
    std::int64_t end = 0;
    for (std::uint16_t i = 0; i < sections; ++i) {
      const std::uint64_t entry = table + 40 * std::uint64_t{i};
      const std::uint32_t rawSize = pe::Read32(head, entry + 16, "a section's size");
      const std::uint32_t rawPointer = pe::Read32(head, entry + 20, "a section's offset");
      if (rawSize != 0)
        end = std::max<std::int64_t>(end, std::int64_t{rawPointer} + rawSize);
    }
    return end;
  } catch (const pe::EPeFormatError&) {
    return 0;
  }
}

std::vector<std::uint8_t> WithPayloadRecord(std::span<const std::uint8_t> stub,
                                            std::span<const std::uint8_t> payload) {
  if (payload.size() > static_cast<std::size_t>(INT32_MAX))
    throw pe::EPeFormatError("a payload must stay below 2 GiB");
  pe::PeImage image(stub);
  pe::ResourceTree tree = image.Resources().value_or(pe::ResourceTree{});
  for (const auto& [id, data] : tree.OfType(kPayloadRecordType))
    if (IsRecordEntry(id))
      tree.Remove(id);
  // The payload follows the stub, whose size the record itself is part of: the record is
  // written once to learn that size, then again with it. Its size is fixed, so the second
  // writing lays the stub out as the first did.
  PayloadRecord record;
  record.size = static_cast<std::int32_t>(payload.size());
  record.sha256 = Sha256Of(payload);
  tree.Put(RecordId(), {record.Encode(), 0});
  std::size_t stubSize = image.WithResources(tree).size();
  if (stubSize > static_cast<std::size_t>(INT32_MAX))
    throw pe::EPeFormatError("the stub must stay below 2 GiB");
  record.offset = static_cast<std::int32_t>(stubSize);
  tree.Put(RecordId(), {record.Encode(), 0});
  std::vector<std::uint8_t> withRecord = image.WithResources(tree);
  if (withRecord.size() != stubSize)
    throw pe::EPeFormatError("the stub's size changed with the payload record's offset");
  return withRecord;
}

std::int64_t PayloadAreaEnd(const PackageMarker& marker, const OffsetTable& table,
                            std::int64_t fileSize) {
  std::int64_t end = fileSize;
  for (std::int64_t start :
       {std::int64_t{table.OffsetEngine}, std::int64_t{table.OffsetMessages},
        std::int64_t{table.OffsetSetupData}, std::int64_t{marker.OffsetTableOffset}})
    if (start >= table.OffsetPayload)
      end = std::min(end, start);
  return std::max<std::int64_t>(end, table.OffsetPayload);
}

std::string PayloadExtentProblem(const PayloadRecord& record, std::int64_t areaOffset,
                                 std::int64_t areaEnd) {
  if (record.offset != areaOffset)
    return "the record places the payload at " + std::to_string(record.offset) +
           ", the offset table at " + std::to_string(areaOffset);
  if (record.size != areaEnd - areaOffset)
    return "the payload area is " + std::to_string(areaEnd - areaOffset) +
           " bytes, the record says " + std::to_string(record.size);
  return {};
}

PayloadCheck CheckPayload(std::span<const std::uint8_t> package, const PackageMarker& marker,
                          const OffsetTable& table) {
  using State = PayloadCheck::State;
  PayloadCheck check;
  const auto fileSize = static_cast<std::int64_t>(package.size());
  check.areaOffset = table.OffsetPayload;
  check.areaSize = PayloadAreaEnd(marker, table, fileSize) - table.OffsetPayload;
  // The whole file is searched, not only what lies in front of OffsetPayload: a table whose
  // OffsetPayload was changed must not hide the record that would tell of it.
  PayloadRecordSearch search = FindPayloadRecord(package);
  switch (search.outcome) {
  case PayloadRecordSearch::Outcome::kAbsent:
    return check;
  case PayloadRecordSearch::Outcome::kNewer:
    check.state = State::kNewer;
    check.detail = search.problem;
    return check;
  case PayloadRecordSearch::Outcome::kDamaged:
    check.state = State::kDamaged;
    check.detail = search.problem;
    return check;
  case PayloadRecordSearch::Outcome::kFound:
    break;
  }
  const PayloadRecord& record = *search.record;
  check.record = record;
  check.state = State::kDamaged;
  if (std::int64_t{record.offset} + record.size <= fileSize) {
    check.found = Sha256Of(package.subspan(static_cast<std::size_t>(record.offset),
                                           static_cast<std::size_t>(record.size)));
  }
  check.detail = PayloadExtentProblem(record, check.areaOffset, check.areaOffset + check.areaSize);
  if (!check.detail.empty())
    return check;
  if (!check.found) {
    check.detail = "the recorded payload runs past the end of the file";
    return check;
  }
  if (*check.found != record.sha256) {
    check.detail = "its SHA-256 is " + DigestHex(*check.found) + ", the record says " +
                   DigestHex(record.sha256);
    return check;
  }
  check.state = State::kIntact;
  return check;
}

} // namespace setup
