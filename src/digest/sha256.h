// SHA-256 (FIPS 180-4) from a kept implementation, never one of our own: nettle on the host,
// the system's CNG (BCrypt, in every Windows since Vista) on Windows. The build picks the back
// end, as it picks the code pages'; this header is all either exposes.
//
// Used by the tools and the engine kit to record and check a package's payload; the loader never
// links it (it never reads the payload).
#pragma once

#include "errors/exception.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace setup {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// A failure of the back end (only the Windows one can fail: the system refused to open or run
// its SHA-256 provider). The text names the call and the system's status.
class EDigestError : public Exception {
public:
  explicit EDigestError(std::string_view text) noexcept : Exception(text) {}
};

// One running hash. Move-only; not for two threads at once.
class Sha256 {
public:
  // Throws EDigestError when the back end cannot start a hash.
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds `bytes` (any length, empty included) to the message.
  void Update(std::span<const std::uint8_t> bytes);

  // The digest of everything added since the start or the last Finish; the object then starts
  // a new message.
  Sha256Digest Finish();

private:
  struct State; // the back end's
  std::unique_ptr<State> state_;
};

// The digest of `bytes` in one call.
Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes);

// `digest` as 64 lower-case hexadecimal digits, the form sha256sum prints.
std::string DigestHex(const Sha256Digest& digest);

} // namespace setup
