// pkgtool's check of the payload, beyond the loader's: the payload record that build writes into
// the stub (payload/payload_record.h), and the payload judged against it. The loader never reads
// the payload, so the loader's checks (package_check.h) accept a package whose payload was
// changed; verify and inspect call it damaged all the same, as the engine would get other bytes
// than were packaged. A package without the record (built before pkgtool wrote it, or by another
// tool) keeps passing: its payload cannot be checked, which the reports say.
#pragma once

#include "package_check.h"
#include "payload/payload_record.h"

#include <span>
#include <string>
#include <vector>

namespace setup::pkgtool {

// `stub` with the record of `payload`, which build places right behind it. A stand-in without PE
// headers (which has no resources to record it in) is returned as it is.
std::vector<std::uint8_t> RecordPayload(std::vector<std::uint8_t> stub,
                                        const std::vector<std::uint8_t>& payload,
                                        const std::string& stubPath);

// Judges the payload of a package the loader accepts (report.loaderAccepts) and adds the result
// to `report`: its `payload`, and a check "payload as recorded" when there is a record to judge
// by, which fails for a changed payload and so ends the report's Passed().
void CheckRecordedPayload(PackageReport& report, std::span<const std::uint8_t> bytes);

// One line on the payload for verify's "ok" and inspect's text: empty when it is as recorded.
std::string PayloadNote(const PayloadCheck& payload);

// "as recorded", "damaged", "not recorded" or "recorded in a later format", as the JSON says it.
const char* PayloadStateName(PayloadCheck::State state);

} // namespace setup::pkgtool
