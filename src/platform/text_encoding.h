// Text at the seam to the operating system. Inside the loader, paths and command lines are
// WTF-8: UTF-8 that may also hold the code points of unpaired surrogates, so that any UTF-16
// text Windows hands out (which need not be valid UTF-16) comes back exactly when converted
// back. Only the platform converts; the rest of the loader treats these texts as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

// The longest command line Windows accepts, in UTF-16 code units, its terminating zero included.
inline constexpr std::size_t kMaxCommandLineUnits = 32767;

// `text` in WTF-8. Never fails: every sequence of 16-bit units has a WTF-8 form.
std::string Utf16ToWtf8(std::u16string_view text);

// `text` in UTF-16. Throws EInOutError(kIoInvalidName) when `text` is not WTF-8: a truncated or
// overlong sequence, a stray continuation byte, a code point past U+10FFFF, or a surrogate pair
// written as two separate surrogates (which WTF-8 writes as one four-byte sequence). Such bytes
// never name a file, so they are refused rather than turned into some other name.
std::u16string Wtf8ToUtf16(std::string_view text);

// How many UTF-16 code units `text` takes; throws as Wtf8ToUtf16 does.
std::size_t Utf16Length(std::string_view text);

// Whether `commandLine` fits the system's limit together with its terminating zero.
bool FitsCommandLineLimit(std::string_view commandLine);

// `value` as exactly `digits` upper-case hexadecimal digits, zero-padded (higher digits of a
// larger value are dropped). Written by hand rather than with printf, which the loader does not
// otherwise need and which would add its weight to the stub.
std::string UpperHex(std::uint64_t value, std::size_t digits);

// The Windows code page number of UTF-8, which the system's ANSI code page may be.
inline constexpr std::uint32_t kCodePageUtf8 = 65001;

// How to ask the system's conversion from UTF-16 into code page `codePage` (WideCharToMultiByte)
// for an answer that is either exact or a refusal, never a similar text that names another file.
struct ExactConversion {
  // WC_ERR_INVALID_CHARS for UTF-8, so that an unpaired surrogate is refused rather than turned
  // into U+FFFD; WC_NO_BEST_FIT_CHARS for every other code page, so that "\u0101" is not
  // written as "a".
  std::uint32_t flags;
  // Whether the system can say that it put its default character for one the code page lacks
  // (UTF-8 has no default character and takes no such question).
  bool reportsDefaultCharacter;
};
ExactConversion ExactConversionFor(std::uint32_t codePage);

} // namespace setup
