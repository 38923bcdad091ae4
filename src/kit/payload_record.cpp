// Placeholder until the payload record lands: no record is found, so every package reads as one
// built without it.
#include "payload_record.h"

#include "kit_error.h"

namespace setup::kit {

struct PayloadHash::State {};

std::optional<PayloadRecord> FindPayloadRecord(const pe::ResourceTree&) {
  return std::nullopt;
}

PayloadHash::PayloadHash() : state_(std::make_unique<State>()) {}
PayloadHash::~PayloadHash() = default;
void PayloadHash::Update(const void*, std::size_t) {}
std::array<std::uint8_t, 32> PayloadHash::Finish() {
  return {};
}

} // namespace setup::kit
