// The host's SHA-256: nettle's, whose context is a plain structure that cannot fail.
#include "digest/sha256.h"

#include <nettle/sha2.h>

namespace setup {

struct Sha256::State {
  sha256_ctx context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  sha256_init(&state_->context);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  sha256_update(&state_->context, bytes.size(), bytes.data());
}

Sha256Digest Sha256::Finish() {
  static_assert(SHA256_DIGEST_SIZE == kSha256Size);
  Sha256Digest digest;
  sha256_digest(&state_->context, digest.size(), digest.data()); // and starts over
  return digest;
}

} // namespace setup
