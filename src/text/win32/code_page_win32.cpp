// Windows' own conversions: MultiByteToWideChar refusing undefined bytes, WideCharToMultiByte
// with no best fit and no default character, one character at a time. The one file of the text
// layer that sees <windows.h>; nothing it declares leaves this file.
#include "text/code_page.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace setup::code_page_library {

bool Knows(unsigned codePage) {
  CPINFO info;
  return IsValidCodePage(codePage) && GetCPInfo(codePage, &info) && info.MaxCharSize <= 2;
}

bool IsLeadByte(std::uint8_t byte, unsigned codePage) {
  return IsDBCSLeadByteEx(codePage, byte) != FALSE;
}

std::optional<std::string> Encode(char32_t c, unsigned codePage) {
  wchar_t units[2];
  int count = 1;
  if (c >= 0x10000) {
    units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(c);
  }
  char bytes[8];
  BOOL usedDefault = FALSE;
  int written = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units, count, bytes,
                                    sizeof bytes, /*lpDefaultChar=*/nullptr, &usedDefault);
  if (written <= 0 || usedDefault)
    return std::nullopt;
  return std::string(bytes, static_cast<std::size_t>(written));
}

std::optional<char32_t> Decode(std::string_view bytes, unsigned codePage) {
  wchar_t units[4];
  int written = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), units, 4);
  if (written != 1)
    return std::nullopt;
  return static_cast<char32_t>(units[0]);
}

} // namespace setup::code_page_library
