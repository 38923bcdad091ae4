#include "platform/win32/wide_text.h"

#include "platform/text_encoding.h"

#include <algorithm>

namespace setup::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

std::wstring Widen(std::string_view text) {
  std::u16string units = Wtf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(std::wstring_view text) {
  return Utf16ToWtf8(std::u16string(text.begin(), text.end()));
}

std::wstring ExtendedLengthPath(std::string_view path) {
  constexpr std::size_t kShortPathLimit = 260; // MAX_PATH, its terminating zero included
  std::wstring wide = Widen(path);
  if (wide.size() < kShortPathLimit - 12) // CreateDirectory's limit leaves room for an 8.3 name
    return wide;
  if (wide.rfind(LR"(\\?\)", 0) == 0)
    return wide;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  bool drivePath = wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\';
  if (drivePath)
    return LR"(\\?\)" + wide;
  if (wide.rfind(LR"(\\)", 0) == 0)
    return LR"(\\?\UNC\)" + wide.substr(2);
  return wide;
}

} // namespace setup::win32
