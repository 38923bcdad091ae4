// Numbers as hexadecimal text, for names and messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace setup {

// `value` as exactly `digits` upper-case hexadecimal digits, zero-padded (higher digits of a
// larger value are dropped). Written by hand rather than with printf, which the loader does not
// otherwise need and which would add its weight to the stub.
std::string UpperHex(std::uint64_t value, std::size_t digits);

} // namespace setup
