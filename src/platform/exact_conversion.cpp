/*
 * Picks the conversion flags by code page.
 */
#include "platform/exact_conversion.h"

namespace setup {

ExactConversion ExactConversionFor(std::uint32_t codePage) {
  constexpr std::uint32_t kErrInvalidChars = 0x00000080; // WC_ERR_INVALID_CHARS
  constexpr std::uint32_t kNoBestFitChars = 0x00000400;  // WC_NO_BEST_FIT_CHARS
  // For UTF-8, WideCharToMultiByte fails when given WC_NO_BEST_FIT_CHARS or a pointer for
  // reporting the default character.
  if (codePage == kCodePageUtf8)
    return {kErrInvalidChars, /*reportsDefaultCharacter=*/false};
  return {kNoBestFitChars, /*reportsDefaultCharacter=*/true};
}

} // namespace setup
