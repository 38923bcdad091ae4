// Everything the loader would check in a package, done without running anything, with what it
// found along the way: the records, the regions, the messages and the setup header. The verdict
// of every check is the loader's own code's (package/package_acceptance.h, the messages reader),
// run on the package's bytes; what is added here is the words, the regions and the warnings.
#pragma once

#include "messages/messages_file_layout.h"
#include "package/package_format.h"
#include "package/setup_header.h"
#include "payload/payload_record.h"
#include "text/code_page.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace setup::pkgtool {

struct Check {
  std::string name;
  bool passed;
  std::string detail; // what the loader would show, or what was found
};

struct Region {
  std::string name;
  std::int64_t offset;
  std::int64_t size; // up to the next region, the offset table or the end of the file
};

// The setup data region in its two parts: the id and the compressed block that holds the setup
// header (the loader reads these), and behind them the engine's own data, what build's
// --setup-data appended, which only the engine reads.
struct SetupDataParts {
  std::int64_t offset, size;     // the whole region
  std::int64_t headerSize;       // the id and the setup header's block
  std::int64_t engineDataOffset; // offset + headerSize
  std::int64_t engineDataSize;   // the rest of the region
};

struct PackageReport {
  std::string path;
  std::int32_t fileSize = 0;
  std::optional<PackageMarker> marker;
  std::optional<OffsetTable> table;
  std::vector<Region> regions;
  std::optional<MessagesHeader> messagesHeader;
  std::vector<std::pair<int, std::string>> messages; // the ones the loader shows
  std::vector<std::string> allMessages;              // all 145, once the messages were read
  std::optional<SetupHeader> setupHeader;
  std::optional<std::int64_t> engineSize;
  std::optional<std::uint32_t> engineAdler;
  std::optional<SetupDataParts> setupData; // once the setup header was read
  std::vector<Check> checks;               // in the loader's order, up to the first that failed
  // What works but not as meant: the loader's own texts that are empty, a prompt without %1, a
  // placeholder the loader leaves as written; a region the loader does not check that lies
  // outside the file (the payload, which the engine will not find).
  std::vector<std::string> warnings;

  bool Passed() const { return !checks.empty() && checks.back().passed && complete; }
  const Check* FirstFailure() const;
  bool complete = false;      // every check ran
  bool loaderAccepts = false; // every check the loader makes passed (all but the stub's)
  // The payload against its record, once the loader accepts (payload_check.h); pkgtool's own
  // check, beyond the loader's: a changed payload fails it.
  std::optional<PayloadCheck> payload;
};

// The regions `table` and `marker` place in a file of `fileSize` bytes, each up to the next.
std::vector<Region> ListRegions(const PackageMarker& marker, const OffsetTable& table,
                                std::int64_t fileSize);

// Where the setup data region of `regions` (ListRegions) in `bytes` splits into the setup
// header's block and the engine's own data; nullopt when its block's header does not fit in it.
std::optional<SetupDataParts> SplitSetupData(std::span<const std::uint8_t> bytes,
                                             const std::vector<Region>& regions);

// True when the marker places the whole offset table inside a file of `fileSize` bytes, behind
// the DOS header (a negative offset would lie in front of the file).
bool LocatesOffsetTable(const PackageMarker& marker, std::int32_t fileSize);

// Checks the package `bytes`, the file at `path` (which the report names); every problem is a
// failed check. Warnings quote texts as read in `codePage`.
PackageReport CheckPackage(const std::string& path, std::span<const std::uint8_t> bytes,
                           unsigned codePage = kDefaultCodePage);

} // namespace setup::pkgtool
