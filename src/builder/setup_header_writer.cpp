/*
 * Builds a setup record from its fields: a length, the strings each behind their own 32-bit byte
 * count, then the fixed bytes. A header starts with empty strings, so unset ones still take four
 * bytes each.
 */
#include "builder/setup_header_writer.h"

#include "errors/byte_order.h"

namespace setup {

SetupRecordFields MakeSetupHeaderFields(const std::string& appName, bool skipStartupPrompt) {
  SetupRecordFields fields;
  fields.strings.assign(kSetupHeaderStrings, std::string());
  fields.strings[0] = appName;
  if (skipStartupPrompt)
    fields.fixed[kSkipStartupPromptByte] |= kSkipStartupPromptBit;
  return fields;
}

Bytes EncodeSetupRecord(const SetupRecordFields& fields) {
  Bytes body;
  for (const std::string& text : fields.strings) {
    std::uint8_t length[4];
    StoreLE32(length, static_cast<std::uint32_t>(text.size()));
    body.insert(body.end(), length, length + 4);
    body.insert(body.end(), text.begin(), text.end());
  }
  body.insert(body.end(), fields.fixed.begin(), fields.fixed.end());

  Bytes record(4);
  // Counts the body only, without these four bytes; an override leaves the body unchanged.
  StoreLE32(record.data(), fields.recordLength.value_or(static_cast<std::uint32_t>(body.size())));
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

} // namespace setup
