// Conversions between the loader's WTF-8 texts and the UTF-16 the wide Win32 functions take.
#pragma once

#include <string>
#include <string_view>

namespace setup::win32 {

// Throws EInOutError(123) when `text` is not WTF-8.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// `path` in the form that lifts the system's 260-character limit on paths, without depending on
// the program's manifest: an absolute drive or UNC path that long gets the "\\?\" prefix (which
// also turns off the system's rewriting of the path, so slashes become backslashes first); any
// other path is returned as it is.
std::wstring ExtendedLengthPath(std::string_view path);

} // namespace setup::win32
