// The payload's record, which pkgtool build writes among the stub's resources: the payload's
// extent and SHA-256. The loader never reads it; the engine checks its payload against it.
#pragma once

#include "pe/resource_tree.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace setup::kit {

struct PayloadRecord {
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::array<std::uint8_t, 32> sha256{};
};

// The record among `resources`; nullopt for a package built without one. Throws KitError
// (damaged) for a record that is there but cannot be read.
std::optional<PayloadRecord> FindPayloadRecord(const pe::ResourceTree& resources);

// SHA-256 over bytes given in pieces.
class PayloadHash {
public:
  PayloadHash();
  ~PayloadHash();
  PayloadHash(const PayloadHash&) = delete;
  PayloadHash& operator=(const PayloadHash&) = delete;
  void Update(const void* bytes, std::size_t count);
  std::array<std::uint8_t, 32> Finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace setup::kit
