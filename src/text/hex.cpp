#include "text/hex.h"

namespace setup {

std::string UpperHex(std::uint64_t value, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(digits, '0');
  // `at` is one past the digit written, so the unsigned count stops at 0 without wrapping.
  for (std::size_t at = digits; at > 0; --at, value >>= 4)
    text[at - 1] = kDigits[value & 0xF];
  return text;
}

bool ParseUpperHex(std::string_view text, std::uint64_t& value) {
  value = 0;
  for (char c : text) {
    int digit = HexDigitValue(c);
    if (digit < 0 || (c >= 'a' && c <= 'f'))
      return false;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return true;
}

} // namespace setup
