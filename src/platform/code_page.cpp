// The rules every build applies on top of its library's conversions (see code_page.h).
#include "platform/code_page.h"

#include "platform/text_encoding.h"

#include <cstdio>

namespace setup {

namespace {

// Characters that are never written and bytes that read as one that are undefined (see
// code_page.h): the C1 controls and the private-use area.
bool IsExcluded(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF);
}

} // namespace

// Pads to at least four digits, so U+00E9 keeps its zeros and U+1F600 takes five. Even eight
// digits fit the buffer.
std::string CodePointName(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// The Windows code pages for Japanese, simplified Chinese, Korean and traditional Chinese.
bool IsDoubleByteCodePage(unsigned codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsSupportedCodePage(unsigned codePage) {
  bool ansi =
      codePage == 874 || (codePage >= 1250 && codePage <= 1258) || IsDoubleByteCodePage(codePage);
  return ansi && code_page_library::Knows(codePage);
}

// The library is asked only about non-ASCII bytes of a double-byte code page; elsewhere a byte
// always stands alone.
bool IsLeadByte(std::uint8_t byte, unsigned codePage) {
  return byte >= 0x80 && IsDoubleByteCodePage(codePage) &&
         code_page_library::IsLeadByte(byte, codePage);
}

// `at` must be inside `text`, since the lead byte is read before any length test.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards would pass U+10FFFF, so they
  // get length 0 like a stray continuation byte.
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
  if (length == 0 || at + length > text.size())
    return std::nullopt;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2 82
  // AC starts as 0x2, becomes 0x82, then 0x20AC.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80)
      return std::nullopt;
    c = c << 6 | (byte(at + i) & 0x3F);
  }
  // Indexed by length. E0 80 80 yields 0, below the 0x800 that three bytes must reach, and is
  // refused as overlong.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
    return std::nullopt;
  at += length;
  return c;
}

// Does not check `c`, so callers pass a valid character. U+00E9 becomes C3 A9.
std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// `at` must be the start of a character inside `bytes`. ASCII bytes never reach the library, so
// 0x5C is a backslash in every code page.
std::optional<CodePageCharacter> DecodeCodePageCharacter(std::string_view bytes, std::size_t at,
                                                         unsigned codePage) {
  auto byte = static_cast<std::uint8_t>(bytes[at]);
  if (byte < 0x80)
    return CodePageCharacter{byte, 1};
  std::size_t size = IsLeadByte(byte, codePage) ? 2 : 1;
  if (at + size > bytes.size())
    return std::nullopt; // a lead byte at the end
  std::optional<char32_t> c = code_page_library::Decode(bytes.substr(at, size), codePage);
  // A non-ASCII byte read as ASCII is refused because that character would be written back as a
  // different byte.
  if (!c || *c < 0x80 || IsExcluded(*c))
    return std::nullopt;
  return CodePageCharacter{*c, size};
}

std::string EncodeCodePage(std::string_view utf8, unsigned codePage) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    // `NextUtf8` moves `at` on, while an error has to report where the character began.
    std::size_t start = at;
    std::optional<char32_t> c = NextUtf8(utf8, at);
    if (!c)
      throw ECodePageError("not valid UTF-8", start, std::nullopt);
    if (*c < 0x80) {
      out += static_cast<char>(*c);
      continue;
    }
    std::optional<std::string> bytes =
        IsExcluded(*c) ? std::nullopt : code_page_library::Encode(*c, codePage);
    // Exactly one character's bytes, and they must read back as `c`: no best fit.
    std::optional<CodePageCharacter> back;
    if (bytes && !bytes->empty())
      back = DecodeCodePageCharacter(*bytes, 0, codePage);
    // A substitute such as "?" reads back as another character, and output holding more than one
    // character is longer than the first one read back.
    if (!back || back->size != bytes->size() || back->character != *c)
      throw ECodePageError(CodePointName(*c) + " cannot be written in code page " +
                               std::to_string(codePage),
                           start, c);
    out += *bytes;
  }
  return out;
}

// Has to run from the front: a trail byte can look like ASCII, as 0x5C does in the code page 932
// pair 83 5C.
std::string DecodeCodePage(std::string_view bytes, unsigned codePage, bool escapeUndefined) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::optional<CodePageCharacter> c = DecodeCodePageCharacter(bytes, i, codePage)) {
      out += Utf8Of(c->character);
      i += c->size;
      continue;
    }
    std::string escaped = "\\x" + UpperHex(static_cast<std::uint8_t>(bytes[i]), 2);
    // `substr(1)` drops the backslash, so the message says "x81" where the escaped text would hold
    // "\x81".
    if (!escapeUndefined)
      throw ECodePageError("byte " + escaped.substr(1) + " is undefined in code page " +
                               std::to_string(codePage),
                           i, std::nullopt);
    out += escaped;
    ++i; // the byte behind an undefined lead byte is read on its own
  }
  return out;
}

} // namespace setup
