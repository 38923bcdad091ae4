#include "engine_damage.h"

#include "builder/compressed_block_writer.h"
#include "package_fixture.h"

#include <cstdint>

namespace setup::test {

std::vector<EngineDamage> EngineDamageCases(const Bytes& engine) {
  const std::string corrupt = TestMessageTexts()[kMsgSetupCorrupt];
  Bytes stream = ZlibCompress(engine);
  Bytes damaged = stream;
  damaged[damaged.size() / 2] ^= 0x55;
  Bytes truncated(stream.begin(), stream.end() - 20);
  using Adjust = std::function<void(PackageMarker&, OffsetTable&)>;
  auto withStream = [](Bytes bytes) {
    PackageOverrides overrides;
    overrides.engineStream = std::move(bytes);
    return overrides;
  };
  auto withRecords = [](Adjust adjust) {
    PackageOverrides overrides;
    overrides.adjust = std::move(adjust);
    return overrides;
  };
  return {
      {"damaged stream", withStream(damaged), corrupt},
      {"one byte more than UncompressedSizeEngine",
       withRecords([](auto&, auto& t) { --t.UncompressedSizeEngine; }), corrupt},
      {"wrong AdlerEngine", withRecords([](auto&, auto& t) { t.AdlerEngine ^= 1; }), corrupt},
      {"negative CompressedSizeEngine",
       withRecords([](auto&, auto& t) { t.CompressedSizeEngine = -1; }), corrupt},
      {"UncompressedSizeEngine below -1",
       withRecords([](auto&, auto& t) { t.UncompressedSizeEngine = -2; }), corrupt},
      // A size, never "no limit": a small package must not fill the disk before its check.
      {"UncompressedSizeEngine -1",
       withRecords([](auto&, auto& t) { t.UncompressedSizeEngine = -1; }), corrupt},
      {"UncompressedSizeEngine INT32_MIN",
       withRecords([](auto&, auto& t) { t.UncompressedSizeEngine = INT32_MIN; }), corrupt},
      {"truncated stream", withStream(truncated), "zlib: Internal error. Code -5."},
      {"engine region past the end",
       withRecords([](auto&, auto& t) { t.OffsetEngine = t.TotalSize - 10; }),
       "Read beyond end of file."},
  };
}

} // namespace setup::test
