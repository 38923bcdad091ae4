// The resources' UTF-16 through the loader's own conversions, with the leniency a report and
// typed-in text want: text that is not UTF-8 is read as Latin-1, and an unpaired surrogate is
// shown as U+FFFD.
#include "pe/utf16.h"

#include "errors/exception.h"
#include "platform/text_encoding.h"

namespace setup::pe {

std::u16string FromUtf8(std::string_view text) {
  try {
    return Wtf8ToUtf16(text);
  } catch (const EInOutError&) {
    // Text typed in a single-byte code page: each byte is the Latin-1 character of its code.
    std::u16string latin1;
    for (char byte : text)
      latin1 += static_cast<char16_t>(static_cast<unsigned char>(byte));
    return latin1;
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::u16string paired(text);
  for (std::size_t i = 0; i < paired.size(); ++i) {
    bool high = paired[i] >= 0xD800 && paired[i] < 0xDC00;
    bool low = paired[i] >= 0xDC00 && paired[i] < 0xE000;
    if (high && i + 1 < paired.size() && paired[i + 1] >= 0xDC00 && paired[i + 1] < 0xE000)
      ++i; // a pair: UTF-8 has its own form for it
    else if (high || low)
      paired[i] = 0xFFFD;
  }
  return Utf16ToWtf8(paired);
}

} // namespace setup::pe
