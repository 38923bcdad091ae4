// Texts in a Windows ANSI code page, the form the loader shows them in (the system's ANSI code
// page), converted from and to UTF-8 with the conversion tables of the system's own library:
// iconv on the host, the Win32 conversions on Windows. The build picks the one.
//
// A character is one byte, or in the double-byte code pages (932, 936, 949, 950) one byte or a
// lead byte and a trail byte. Both builds follow the same rules, so the host tool and the
// Windows tool accept, refuse and encode alike, byte for byte:
// - ASCII is itself; any other character is written only when the library gives it exactly one
//   character's bytes that read back as that character (no best fit).
// - The C1 controls U+0080 to U+009F are never written, and bytes that read as one are undefined
//   (the libraries disagree there: iconv leaves windows-1252's 0x81 undefined, Windows reads it
//   as U+0081).
// - Private-use characters U+E000 to U+F8FF are never written, and bytes that read as one are
//   undefined: Windows reads the double-byte pages' user-defined areas as such, iconv leaves
//   them undefined, and what they show depends on fonts each user installs.
// Where the host's library differs from Windows' otherwise, the host takes Windows' mapping
// (code_page_iconv.cpp lists those corrections).
#pragma once

#include "errors/exception.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

// The code page a package's texts are in when none is named: Western European.
inline constexpr unsigned kDefaultCodePage = 1252;

// Whether `codePage` is an ANSI code page of Windows that the library converts: a single-byte one
// (874, 1250 to 1258) or a double-byte one (932, 936, 949, 950).
bool IsSupportedCodePage(unsigned codePage);

// Whether `codePage` writes some characters as two bytes (932, 936, 949, 950).
bool IsDoubleByteCodePage(unsigned codePage);

// Whether `byte` begins a two-byte character in `codePage` (false in a single-byte one).
bool IsLeadByte(std::uint8_t byte, unsigned codePage);

// A text that cannot be converted: the byte offset in the input where the offending character
// or byte begins, and the character (nullopt when the input is not valid UTF-8 there).
class ECodePageError : public Exception {
public:
  ECodePageError(std::string_view text, std::size_t offset, std::optional<char32_t> character)
      : Exception(text), offset_(offset), character_(character) {}
  std::size_t Offset() const noexcept { return offset_; }
  std::optional<char32_t> Character() const noexcept { return character_; }

private:
  std::size_t offset_;
  std::optional<char32_t> character_;
};

// `utf8` in `codePage` (which must be IsSupportedCodePage). Throws ECodePageError for input that
// is not valid UTF-8 and for a character the code page cannot write.
std::string EncodeCodePage(std::string_view utf8, unsigned codePage);

// `bytes` of `codePage` in UTF-8; an undefined byte (a lead byte without a trail byte that makes
// a character with it, too) becomes `\xHH` when `escapeUndefined`, otherwise ECodePageError is
// thrown for it. A backslash stays itself.
std::string DecodeCodePage(std::string_view bytes, unsigned codePage, bool escapeUndefined);

// One character of a code page's text: what it stands for and how many bytes it takes.
struct CodePageCharacter {
  char32_t character;
  std::size_t size; // 1, or 2 for a lead byte and its trail byte
};

// The character that begins at `at` in `bytes` (at < bytes.size()); nullopt when the byte there
// is undefined, or a lead byte that makes no character with the byte behind it (or has none).
std::optional<CodePageCharacter> DecodeCodePageCharacter(std::string_view bytes, std::size_t at,
                                                         unsigned codePage);

// `c` as Unicode names it in text: "U+" and at least four hexadecimal digits ("U+0416").
std::string CodePointName(char32_t c);

// What the system's library says, one character at a time (code_page_iconv.cpp on the host,
// win32/code_page_win32.cpp on Windows, the one file of this layer that sees <windows.h>). The
// rules above are applied on top, in code_page.cpp.
namespace code_page_library {
bool Knows(unsigned codePage);
// Whether `byte` is a lead byte of `codePage`, a double-byte code page the library knows.
bool IsLeadByte(std::uint8_t byte, unsigned codePage);
// The bytes the library writes for `c` without substituting anything; nullopt when it cannot.
std::optional<std::string> Encode(char32_t c, unsigned codePage);
// The one character the library reads for exactly `bytes` (one byte, or a lead byte and a trail
// byte); nullopt when they are undefined or read as anything but one character.
std::optional<char32_t> Decode(std::string_view bytes, unsigned codePage);
} // namespace code_page_library

} // namespace setup
