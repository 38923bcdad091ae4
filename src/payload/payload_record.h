// The payload record: the payload area's extent and its SHA-256, written by the package builder
// into a resource of the stub, so that a tool or the engine can tell a changed payload from the
// one that was packaged. The loader never reads it (nor the payload); a signature covers it, as
// it covers all of the stub; the package's layout stays as it is.
//
// Resource: type RT_RCDATA (10), name "SETUP_PAYLOAD", language neutral (0). Its data, all
// integers little-endian (48 bytes in version 1):
//   0   4  id: the four characters "SPLR"
//   4   2  version: 1
//   6   2  record size: 48; a reader takes the fields it knows and skips the rest
//   8   4  offset: the payload area's file offset (OffsetPayload), signed 32-bit, >= 0
//   12  4  size: the payload's size in bytes, signed 32-bit, >= 0
//   16  32 the SHA-256 of the `size` bytes at `offset`
// The recorded extent is the payload area the offset table places: from OffsetPayload to the
// next region's start (the engine's, in every package the builder writes).
#pragma once

#include "digest/sha256.h"
#include "errors/exception.h"
#include "package/package_format.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace setup {

inline constexpr std::uint16_t kPayloadRecordType = 10; // RT_RCDATA
inline constexpr char16_t kPayloadRecordName[] = u"SETUP_PAYLOAD";
inline constexpr std::uint16_t kPayloadRecordLanguage = 0; // LANG_NEUTRAL
inline constexpr std::uint8_t kPayloadRecordId[4] = {'S', 'P', 'L', 'R'};
inline constexpr std::uint16_t kPayloadRecordVersion = 1;
inline constexpr std::size_t kPayloadRecordSize = 48;

struct PayloadRecord {
  std::int32_t offset = 0;
  std::int32_t size = 0;
  Sha256Digest sha256{};

  // The record's 48 bytes, version 1.
  std::vector<std::uint8_t> Encode() const;
  bool operator==(const PayloadRecord&) const = default;
};

// A record that cannot be read: too short, another id, a record size below 48 or beyond the
// data, a negative offset or size, or (newerVersion set) a version this reader does not know.
class EPayloadRecordError : public Exception {
public:
  EPayloadRecordError(std::string_view text, bool newerVersion) noexcept
      : Exception(text), newerVersion_(newerVersion) {}
  // Written by a later builder: not damaged, only unknown here.
  bool NewerVersion() const noexcept { return newerVersion_; }

private:
  bool newerVersion_;
};

// Reads a record's bytes (the resource's data). Throws EPayloadRecordError.
PayloadRecord DecodePayloadRecord(std::span<const std::uint8_t> data);

// What a search of a program's resources for the record found.
struct PayloadRecordSearch {
  enum class Outcome {
    kAbsent,  // no record: not a PE image, no resources, or no resource of that type and name
    kFound,   // `record` holds it
    kNewer,   // a record of a later version: the payload cannot be checked here
    kDamaged, // the resources or the record cannot be read (`problem` says why)
  };
  Outcome outcome = Outcome::kAbsent;
  std::optional<PayloadRecord> record;
  std::string problem;
};

// Looks for the record among the resources of the program at the start of `file`: a whole
// package, or only its stub part (the bytes in front of OffsetPayload, which hold every header
// and section). Never throws for damaged bytes.
PayloadRecordSearch FindPayloadRecord(std::span<const std::uint8_t> file);

// How many bytes of a file the program at its start takes (the end of its furthest section's
// data), read from `head`, the file's first bytes: at least its headers (4096 bytes hold them
// in every stub); 0 when `head` is not a PE image's start or too short for its section table.
// For a reader that streams the file: the record lies in these bytes, wherever the offset table
// says the payload begins.
std::int64_t ProgramSizeFromHeaders(std::span<const std::uint8_t> head);

// `stub` (a bare PE image, nothing behind its sections) with the record of `payload` added to
// its resources, `payload` to be placed right behind the returned stub (at its size, as the
// package writer places it). Replaces a record the stub already has. Throws pe::EPeFormatError
// when the stub's layout cannot be rewritten.
std::vector<std::uint8_t> WithPayloadRecord(std::span<const std::uint8_t> stub,
                                            std::span<const std::uint8_t> payload);

// The end of the payload area the records place in a file of `fileSize` bytes: the nearest start
// of another region (engine, messages, setup data) or of the offset table at or behind
// OffsetPayload, else the file's end. A region that starts where the payload does leaves the
// payload empty.
std::int64_t PayloadAreaEnd(const PackageMarker& marker, const OffsetTable& table,
                            std::int64_t fileSize);

// Empty when `record` describes the payload area [areaOffset, areaEnd); otherwise what differs,
// in words ("the payload area is 999 bytes, the record says 1000").
std::string PayloadExtentProblem(const PayloadRecord& record, std::int64_t areaOffset,
                                 std::int64_t areaEnd);

// A package's payload judged against its record, for a package held in memory.
struct PayloadCheck {
  enum class State {
    kNotRecorded, // no record (a package built without one): cannot be checked
    kNewer,       // a record of a later version: cannot be checked here
    kIntact,      // extent and SHA-256 as recorded
    kDamaged,     // `detail` says what differs
  };
  State state = State::kNotRecorded;
  std::optional<PayloadRecord> record;
  std::int64_t areaOffset = 0; // the payload area the offset table places
  std::int64_t areaSize = 0;
  std::optional<Sha256Digest> found; // of the recorded extent, where it lies inside the file
  std::string detail;
};

// Checks the payload of `package` (the whole file) whose records are `marker` and `table`
// (read and accepted by the loader's checks). Never throws for damaged bytes.
PayloadCheck CheckPayload(std::span<const std::uint8_t> package, const PackageMarker& marker,
                          const OffsetTable& table);

} // namespace setup
