// Conversions between the UTF-8 of command lines and reports and the UTF-16 of resources.
#pragma once

#include <string>
#include <string_view>

namespace setup::pe {

// UTF-8 to UTF-16. Text that is not valid UTF-8 is taken byte by byte as Latin-1, so text typed
// in a single-byte code page still comes through readable.
std::u16string FromUtf8(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

} // namespace setup::pe
