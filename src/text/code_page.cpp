// The rules every build applies on top of its library's conversions (see code_page.h).
#include "text/code_page.h"

#include "text/hex.h"
#include "text/unicode.h"

#include <cstdio>

namespace setup {

namespace {

// Characters that are never written and bytes that read as one that are undefined (see
// code_page.h): the C1 controls and the private-use area.
bool IsExcluded(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF);
}

} // namespace

std::string CodePointName(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

bool IsDoubleByteCodePage(unsigned codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsSupportedCodePage(unsigned codePage) {
  bool ansi =
      codePage == 874 || (codePage >= 1250 && codePage <= 1258) || IsDoubleByteCodePage(codePage);
  return ansi && code_page_library::Knows(codePage);
}

bool IsLeadByte(std::uint8_t byte, unsigned codePage) {
  return byte >= 0x80 && IsDoubleByteCodePage(codePage) &&
         code_page_library::IsLeadByte(byte, codePage);
}

std::optional<CodePageCharacter> DecodeCodePageCharacter(std::string_view bytes, std::size_t at,
                                                         unsigned codePage) {
  auto byte = static_cast<std::uint8_t>(bytes[at]);
  if (byte < 0x80)
    return CodePageCharacter{byte, 1};
  std::size_t size = IsLeadByte(byte, codePage) ? 2 : 1;
  if (at + size > bytes.size())
    return std::nullopt; // a lead byte at the end
  std::optional<char32_t> c = code_page_library::Decode(bytes.substr(at, size), codePage);
  if (!c || *c < 0x80 || IsExcluded(*c))
    return std::nullopt;
  return CodePageCharacter{*c, size};
}

std::string EncodeCodePage(std::string_view utf8, unsigned codePage) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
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
    if (!back || back->size != bytes->size() || back->character != *c)
      throw ECodePageError(CodePointName(*c) + " cannot be written in code page " +
                               std::to_string(codePage),
                           start, c);
    out += *bytes;
  }
  return out;
}

std::string DecodeCodePage(std::string_view bytes, unsigned codePage, bool escapeUndefined) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::optional<CodePageCharacter> c = DecodeCodePageCharacter(bytes, i, codePage)) {
      out += Utf8Of(c->character);
      i += c->size;
      continue;
    }
    std::string escaped = "\\x" + UpperHex(static_cast<std::uint8_t>(bytes[i]), 2);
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
