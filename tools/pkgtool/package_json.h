// The JSON of a package's records, the same in inspect --json and build --json, so that a script
// reads what build wrote with the names it reads a package with.
#pragma once

#include "package_check.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace setup::pkgtool {

inline nlohmann::ordered_json OffsetTableJson(const OffsetTable& t) {
  return {{"totalSize", t.TotalSize},
          {"offsetEngine", t.OffsetEngine},
          {"compressedSizeEngine", t.CompressedSizeEngine},
          {"uncompressedSizeEngine", t.UncompressedSizeEngine},
          {"adlerEngine", t.AdlerEngine},
          {"offsetMessages", t.OffsetMessages},
          {"offsetSetupData", t.OffsetSetupData},
          {"offsetPayload", t.OffsetPayload}};
}

inline nlohmann::ordered_json RegionsJson(const std::vector<Region>& regions) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Region& region : regions)
    list.push_back({{"name", region.name}, {"offset", region.offset}, {"size", region.size}});
  return list;
}

inline nlohmann::ordered_json SetupDataJson(const SetupDataParts& parts) {
  return {{"offset", parts.offset},
          {"size", parts.size},
          {"setupHeaderSize", parts.headerSize},
          {"engineDataOffset", parts.engineDataOffset},
          {"engineDataSize", parts.engineDataSize}};
}

} // namespace setup::pkgtool
