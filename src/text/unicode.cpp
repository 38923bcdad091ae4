// One decoder for every reader of UTF-8 and WTF-8 (DecodeAt), one encoder for every writer
// (AppendUtf8); the exact and the lenient conversions differ only in what they do when the
// decoder refuses.
#include "text/unicode.h"

#include "errors/exception.h"
#include "text/hex.h"

namespace setup {

namespace {

constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char16_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char32_t c) {
  return c >= kSurrogateFirst && c < kLowSurrogateFirst;
}
bool IsLowSurrogate(char32_t c) {
  return c >= kLowSurrogateFirst && c <= kSurrogateLast;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point at `position` by the UTF-8 rules with surrogate code points allowed alone (so
// any WTF-8 character), moving `position` past it. nullopt, `position` unchanged, for a truncated
// or overlong sequence, a continuation byte where a character should start, 0xF8 to 0xFF, or a
// value past U+10FFFF.
std::optional<char32_t> DecodeAt(std::string_view text, std::size_t& position) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  unsigned char lead = byte(position);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  std::size_t length;
  char32_t c;
  char32_t least; // the smallest code point this length may carry: shorter forms are overlong
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - position < length)
    return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(position + i) & 0xC0) != 0x80)
      return std::nullopt;
    c = (c << 6) | (byte(position + i) & 0x3F);
  }
  if (c < least || c > kLastCodePoint)
    return std::nullopt;
  position += length;
  return c;
}

// Decodes all of `text` as WTF-8, calling `unit` with every UTF-16 code unit in order; false, at
// the first fault, when `text` is not WTF-8 (see Wtf8ToUtf16).
template <class Sink> bool DecodeWtf8Units(std::string_view text, Sink unit) {
  bool afterHighSurrogate = false;
  for (std::size_t position = 0; position < text.size();) {
    std::optional<char32_t> c = DecodeAt(text, position);
    // A high surrogate followed by a low one is a pair and has its own four-byte form.
    if (!c || (afterHighSurrogate && IsLowSurrogate(*c)))
      return false;
    afterHighSurrogate = IsHighSurrogate(*c);
    if (*c < 0x10000) {
      unit(static_cast<char16_t>(*c));
    } else {
      char32_t offset = *c - 0x10000;
      unit(static_cast<char16_t>(kSurrogateFirst + (offset >> 10)));
      unit(static_cast<char16_t>(kLowSurrogateFirst + (offset & 0x3FF)));
    }
  }
  return true;
}

[[noreturn]] void NotWtf8() {
  throw EInOutError(kIoInvalidName);
}

} // namespace

std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at) {
  std::size_t next = at;
  std::optional<char32_t> c = DecodeAt(text, next);
  if (!c || (*c >= kSurrogateFirst && *c <= kSurrogateLast))
    return std::nullopt; // a surrogate is WTF-8 only
  at = next;
  return c;
}

std::string Utf8Of(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

std::string Utf16ToWtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - kSurrogateFirst) << 10) + (text[i + 1] - kLowSurrogateFirst);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Wtf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  if (!DecodeWtf8Units(text, [&](char16_t unit) { out += unit; }))
    NotWtf8();
  return out;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  if (!DecodeWtf8Units(text, [&](char16_t) { ++units; }))
    NotWtf8();
  return units;
}

std::u16string Utf8OrLatin1ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  if (DecodeWtf8Units(text, [&](char16_t unit) { out += unit; }))
    return out;
  // Text typed in a single-byte code page: each byte is the Latin-1 character of its code.
  out.clear();
  for (char byte : text)
    out += static_cast<char16_t>(static_cast<unsigned char>(byte));
  return out;
}

std::string Utf16ToUtf8Replacing(std::u16string_view text) {
  std::u16string paired(text);
  for (std::size_t i = 0; i < paired.size(); ++i) {
    if (IsHighSurrogate(paired[i]) && i + 1 < paired.size() && IsLowSurrogate(paired[i + 1]))
      ++i; // a pair: UTF-8 has its own form for it
    else if (IsHighSurrogate(paired[i]) || IsLowSurrogate(paired[i]))
      paired[i] = kReplacementCharacter;
  }
  return Utf16ToWtf8(paired);
}

std::string Utf8OrEscaped(std::string_view bytes) {
  bool bomLe = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  bool bomBe = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
  if ((bomLe || bomBe) && bytes.size() % 2 == 0) {
    std::u16string units;
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
      auto first = static_cast<unsigned char>(bytes[i]);
      auto second = static_cast<unsigned char>(bytes[i + 1]);
      units += static_cast<char16_t>(bomBe ? first << 8 | second : second << 8 | first);
    }
    return Utf16ToUtf8Replacing(units);
  }
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t start = at;
    if (NextUtf8(bytes, at)) {
      out.append(bytes.substr(start, at - start));
    } else {
      out += "\\x" + UpperHex(static_cast<unsigned char>(bytes[at]), 2);
      ++at;
    }
  }
  return out;
}

} // namespace setup
