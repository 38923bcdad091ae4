// Writer of setup data records, the inverse of ReadSetupRecord.
#pragma once

#include "builder/compressed_block_writer.h"
#include "package/setup_header.h"

#include <optional>
#include <string>
#include <vector>

namespace setup {

struct SetupRecordFields {
  std::vector<std::string> strings;           // the setup header has 7
  Bytes fixed = Bytes(kSetupHeaderFixedSize); // the setup header has 53
  std::optional<std::uint32_t> recordLength;  // as written; by default the true length
};

// The header fields for an application, with the prompt skipped or not; the other strings empty.
SetupRecordFields MakeSetupHeaderFields(const std::string& appName, bool skipStartupPrompt);

// One record: its length, the strings with their lengths, the fixed part.
Bytes EncodeSetupRecord(const SetupRecordFields& fields);

} // namespace setup
