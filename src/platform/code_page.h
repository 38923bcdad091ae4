// Texts in a single-byte Windows code page, the form the loader shows them in (the system's ANSI
// code page), converted from and to UTF-8 with the conversion tables of the system's own
// library: iconv on the host, the Win32 conversions on Windows. The build picks the one.
//
// Both follow the same rules, so the host tool and the Windows tool accept, refuse and encode
// alike: ASCII is itself; any other character is written only when the library gives it exactly
// one byte that reads back as that character (no best fit); the C1 controls U+0080 to U+009F are
// never written, and a byte that reads as one is undefined (the libraries disagree there: iconv
// leaves windows-1252's 0x81, 0x8D, 0x8F, 0x90, 0x9D undefined, Windows reads them as C1).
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

// Whether `codePage` is a single-byte ANSI code page of Windows (874, 1250 to 1258: the ones a
// system's ANSI code page can be that hold one byte per character) that the library converts.
bool IsSingleByteCodePage(unsigned codePage);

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

// `utf8` in `codePage` (which must be IsSingleByteCodePage), one byte per character. Throws
// ECodePageError for input that is not valid UTF-8 and for a character the code page cannot
// write.
std::string EncodeCodePage(std::string_view utf8, unsigned codePage);

// `bytes` of `codePage` in UTF-8; an undefined byte becomes `\xHH` when `escapeUndefined`,
// otherwise ECodePageError is thrown for it. A backslash stays itself.
std::string DecodeCodePage(std::string_view bytes, unsigned codePage, bool escapeUndefined);

// The character a byte of `codePage` stands for; nullopt when it is undefined.
std::optional<char32_t> DecodeCodePageByte(std::uint8_t byte, unsigned codePage);

// The next UTF-8 character of `text` at `at` (advanced past it); nullopt, with `at` unchanged,
// when the bytes there are not valid UTF-8 (truncated, overlong, a surrogate, past U+10FFFF).
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at);

// `c` in UTF-8.
std::string Utf8Of(char32_t c);

// What the system's library says, one character at a time (code_page_iconv.cpp on the host,
// win32/code_page_win32.cpp on Windows). The rules above are applied on top, in code_page.cpp.
namespace code_page_library {
bool Knows(unsigned codePage);
// The bytes the library writes for `c` without substituting anything; nullopt when it cannot.
std::optional<std::string> Encode(char32_t c, unsigned codePage);
// The character the library reads for `byte`; nullopt when the byte is undefined.
std::optional<char32_t> Decode(std::uint8_t byte, unsigned codePage);
} // namespace code_page_library

} // namespace setup
