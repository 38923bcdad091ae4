// Conversions between the loader's WTF-8 texts and the UTF-16 the wide Win32 functions take, and
// the one form in which a path is handed to the wide file functions.
#pragma once

#include <string>
#include <string_view>

namespace setup::win32 {

// Throws EInOutError(123) when `text` is not WTF-8.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// `text` in code page `codePage`, converted so that the answer is exact or refused (see
// ExactConversionFor). `exact` tells whether every character had its own bytes there: false when
// the code page lacks one (it is then shown as '?', or the text is empty for UTF-8, which refuses
// an unpaired surrogate as a whole).
std::string ToCodePage(std::wstring_view text, unsigned codePage, bool& exact);

// `path` in the form the wide file functions open, whatever its length and without depending on
// the program's manifest. The path is first made full by the system's own rules
// (GetFullPathNameW: the current folder, "." and "..", mixed slashes); a full path of 248
// characters or more (CreateDirectoryW's limit, which leaves room for an 8.3 name) then gets
// the "\\?\" prefix, or "\\?\UNC\" for a \\server\share path, which lifts the 260-character
// limit. The prefix turns off the system's normalisation, which is why it comes only after it.
// A path that already names a device or a literal path ("\\?\", "\\.\", "\??\", with either
// kind of slash) is returned as it is. Throws EInOutError(123) when `path` is not WTF-8.
// Every wide call of the platform that takes a path takes it through this function.
std::wstring SystemPath(std::string_view path);

// `path` as GetShortPathNameW or GetFullPathNameW give it for a prefixed path, without the
// prefix SystemPath added: "\\?\X:\..." becomes "X:\..." and "\\?\UNC\server\share\..."
// becomes "\\server\share\...". Any other path is returned as it is.
std::wstring WithoutLongPathPrefix(std::wstring_view path);

// Whether `path` starts with a device or literal-path prefix ("\\?\", "\\.\", "\??\", in
// either slash form), which the system takes as it stands.
bool HasDevicePrefix(std::wstring_view path);

} // namespace setup::win32
