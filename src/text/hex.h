// Numbers as hexadecimal text, for names and messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

// `value` as exactly `digits` upper-case hexadecimal digits, zero-padded (higher digits of a
// larger value are dropped). Written by hand rather than with printf, which the loader does not
// otherwise need and which would add its weight to the stub.
std::string UpperHex(std::uint64_t value, std::size_t digits);

// The value of the hexadecimal digit `c`, of either case; -1 for any other character (no blank,
// sign or "0x" is skipped).
constexpr int HexDigitValue(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// Reads back what UpperHex wrote: `text` is exactly text.size() (at most 16) upper-case digits,
// an empty text 0. False for any other character.
bool ParseUpperHex(std::string_view text, std::uint64_t& value);

} // namespace setup
