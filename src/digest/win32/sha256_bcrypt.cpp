// Windows' SHA-256: the system's CNG provider (BCRYPT.DLL, in every Windows since Vista). The
// one file of the digest layer that sees <windows.h>; nothing it declares leaves this file.
#include "digest/sha256.h"

#include "text/hex.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace setup {

namespace {

// NTSTATUS values below zero are failures (BCRYPT_SUCCESS is the same test).
void Require(NTSTATUS status, const char* call) {
  if (status < 0)
    throw EDigestError(std::string("SHA-256: ") + call + " failed with status 0x" +
                       UpperHex(static_cast<std::uint32_t>(status), 8));
}

} // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;

  State() {
    Require(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM,
                                        /*pszImplementation=*/nullptr, /*dwFlags=*/0),
            "BCryptOpenAlgorithmProvider");
    try {
      Start();
    } catch (...) {
      BCryptCloseAlgorithmProvider(algorithm, 0);
      throw;
    }
  }
  ~State() {
    if (hash)
      BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // A new hash object; the system keeps its memory (no object buffer is passed).
  void Start() {
    Require(BCryptCreateHash(algorithm, &hash, /*pbHashObject=*/nullptr, /*cbHashObject=*/0,
                             /*pbSecret=*/nullptr, /*cbSecret=*/0, /*dwFlags=*/0),
            "BCryptCreateHash");
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes a 32-bit length: a longer span goes in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  while (!bytes.empty()) {
    std::size_t count = std::min(bytes.size(), kPiece);
    Require(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()),
                           static_cast<ULONG>(count), /*dwFlags=*/0),
            "BCryptHashData");
    bytes = bytes.subspan(count);
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest;
  Require(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0),
          "BCryptFinishHash");
  // A finished hash object takes no more data: the next message gets a new one.
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  state_->Start();
  return digest;
}

} // namespace setup
