#include "payload_check.h"

#include "pe/pe_image.h"
#include "tool_error.h"

namespace setup::pkgtool {

const char* PayloadStateName(PayloadCheck::State state) {
  switch (state) {
  case PayloadCheck::State::kNotRecorded:
    return "not recorded";
  case PayloadCheck::State::kNewer:
    return "recorded in a later format";
  case PayloadCheck::State::kIntact:
    return "as recorded";
  case PayloadCheck::State::kDamaged:
    break;
  }
  return "damaged";
}

std::vector<std::uint8_t> RecordPayload(std::vector<std::uint8_t> stub,
                                        const std::vector<std::uint8_t>& payload,
                                        const std::string& stubPath) {
  if (!pe::LooksLikePeImage(stub))
    return stub;
  try {
    return WithPayloadRecord(stub, payload);
  } catch (const pe::EPeFormatError& error) {
    Fail(kUsage, "--stub '" + stubPath + "' cannot be used: " + std::string(error.Text()));
  }
}

void CheckRecordedPayload(PackageReport& report, std::span<const std::uint8_t> bytes) {
  if (!report.loaderAccepts || !report.marker || !report.table)
    return;
  report.payload = CheckPayload(bytes, *report.marker, *report.table);
  const PayloadCheck& payload = *report.payload;
  const bool intact = payload.state == PayloadCheck::State::kIntact;
  if (!intact && payload.state != PayloadCheck::State::kDamaged)
    return; // nothing to judge by: not a failure
  std::string detail;
  if (intact)
    detail = std::to_string(payload.record->size) + " bytes at " +
             std::to_string(payload.record->offset) + ", SHA-256 " +
             DigestHex(payload.record->sha256);
  else
    detail = "the payload is damaged (" + payload.detail + ")";
  report.checks.push_back({"payload as recorded", intact, detail});
  report.complete = report.complete && intact;
}

std::string PayloadNote(const PayloadCheck& payload) {
  switch (payload.state) {
  case PayloadCheck::State::kNotRecorded:
    return "the payload cannot be checked: the package records no SHA-256 of it (built by an "
           "older pkgtool or another tool)";
  case PayloadCheck::State::kNewer:
    return "the payload cannot be checked: its record is of a later format (" + payload.detail +
           ")";
  case PayloadCheck::State::kIntact:
    break;
  case PayloadCheck::State::kDamaged:
    return "the payload is damaged (" + payload.detail + ")";
  }
  return {};
}

} // namespace setup::pkgtool
