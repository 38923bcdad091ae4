// inspect --json's "payload" object: the payload as the package records it and as it was found.
#pragma once

#include "payload_check.h"

#include <nlohmann/json.hpp>

namespace setup::pkgtool {

inline nlohmann::ordered_json PayloadJson(const PayloadCheck& payload) {
  nlohmann::ordered_json o;
  o["state"] = PayloadStateName(payload.state);
  o["areaOffset"] = payload.areaOffset;
  o["areaSize"] = payload.areaSize;
  if (payload.record)
    o["record"] = {{"offset", payload.record->offset},
                   {"size", payload.record->size},
                   {"sha256", DigestHex(payload.record->sha256)}};
  if (payload.found)
    o["sha256"] = DigestHex(*payload.found);
  if (!payload.detail.empty())
    o["detail"] = payload.detail;
  return o;
}

} // namespace setup::pkgtool
