// Unicode text between its encodings: UTF-8 and UTF-16, all read by one decoder. Two families of
// conversions are built on it.
//
// Exact ones, for the system's texts. Inside the loader, paths and command lines are WTF-8:
// UTF-8 that may also hold the code points of unpaired surrogates, so that any UTF-16 text
// Windows hands out (which need not be valid UTF-16) comes back exactly when converted back.
// Only the platform converts; the rest of the loader treats these texts as bytes.
//
// Lenient ones, for reports and typed-in text, which must always show something readable: text
// that is not UTF-8 is read as Latin-1 or shown as \xHH, and an unpaired surrogate as U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

// The next UTF-8 character of `text` at `at` (advanced past it); nullopt, with `at` unchanged,
// when the bytes there are not valid UTF-8 (truncated, overlong, a surrogate, past U+10FFFF).
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at);

// `c` in UTF-8 (a surrogate code point in its WTF-8 form).
std::string Utf8Of(char32_t c);

// `text` in WTF-8. Never fails: every sequence of 16-bit units has a WTF-8 form.
std::string Utf16ToWtf8(std::u16string_view text);

// `text` in UTF-16. Throws EInOutError(kIoInvalidName) when `text` is not WTF-8: a truncated or
// overlong sequence, a stray continuation byte, a code point past U+10FFFF, or a surrogate pair
// written as two separate surrogates (which WTF-8 writes as one four-byte sequence). Such bytes
// never name a file, so they are refused rather than turned into some other name.
std::u16string Wtf8ToUtf16(std::string_view text);

// How many UTF-16 code units `text` takes; throws as Wtf8ToUtf16 does.
std::size_t Utf16Length(std::string_view text);

// `text` in UTF-16, as Wtf8ToUtf16 reads it; text that is not WTF-8 is taken byte by byte as
// Latin-1 instead, so text typed in a single-byte code page still comes through readable.
std::u16string Utf8OrLatin1ToUtf16(std::string_view text);

// `text` in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8Replacing(std::u16string_view text);

// `bytes` as UTF-8 that a JSON writer can take: valid UTF-8 stays, and a UTF-16 text with its
// byte order mark (of either order, and a whole number of units) is converted as
// Utf16ToUtf8Replacing does; any other byte that is not UTF-8 becomes \xHH.
std::string Utf8OrEscaped(std::string_view bytes);

} // namespace setup
