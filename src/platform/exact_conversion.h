// How the Windows platform asks the system to convert a path into an ANSI code page, kept apart
// from the system's headers so that the host's tests check the choice as well.
#pragma once

#include <cstdint>

namespace setup {

// The Windows code page number of UTF-8, which the system's ANSI code page may be.
inline constexpr std::uint32_t kCodePageUtf8 = 65001;

// How to ask the system's conversion from UTF-16 into code page `codePage` (WideCharToMultiByte)
// for an answer that is either exact or a refusal, never a similar text that names another file.
struct ExactConversion {
  // WC_ERR_INVALID_CHARS for UTF-8, so that an unpaired surrogate is refused rather than turned
  // into U+FFFD; WC_NO_BEST_FIT_CHARS for every other code page, so that "\u0101" is not
  // written as "a".
  std::uint32_t flags;
  // Whether the system can say that it put its default character for one the code page lacks
  // (UTF-8 has no default character and takes no such question).
  bool reportsDefaultCharacter;
};
ExactConversion ExactConversionFor(std::uint32_t codePage);

} // namespace setup
