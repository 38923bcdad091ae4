// WTF-8 encoding and decoding, by the UTF-8 rules with surrogate code points allowed alone.
#include "platform/text_encoding.h"

#include "errors/exception.h"

namespace setup {

namespace {

constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;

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

[[noreturn]] void NotWtf8() {
  throw EInOutError(kIoInvalidName);
}

// Reads the code point at `position` and moves past it; throws on anything that is not WTF-8.
char32_t NextCodePoint(std::string_view text, std::size_t& position) {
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
    NotWtf8(); // a continuation byte where a character should start, or 0xF8..0xFF
  }
  if (text.size() - position < length)
    NotWtf8();
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(position + i) & 0xC0) != 0x80)
      NotWtf8();
    c = (c << 6) | (byte(position + i) & 0x3F);
  }
  if (c < least || c > kLastCodePoint)
    NotWtf8();
  position += length;
  return c;
}

// Decodes all of `text`, calling `unit` with every UTF-16 code unit in order.
template <class Sink> void DecodeUnits(std::string_view text, Sink unit) {
  bool afterHighSurrogate = false;
  for (std::size_t position = 0; position < text.size();) {
    char32_t c = NextCodePoint(text, position);
    // A high surrogate followed by a low one is a pair and has its own four-byte form.
    if (afterHighSurrogate && IsLowSurrogate(c))
      NotWtf8();
    afterHighSurrogate = IsHighSurrogate(c);
    if (c < 0x10000) {
      unit(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      unit(static_cast<char16_t>(kSurrogateFirst + (c >> 10)));
      unit(static_cast<char16_t>(kLowSurrogateFirst + (c & 0x3FF)));
    }
  }
}

} // namespace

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
  DecodeUnits(text, [&](char16_t unit) { out += unit; });
  return out;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  DecodeUnits(text, [&](char16_t) { ++units; });
  return units;
}

bool FitsCommandLineLimit(std::string_view commandLine) {
  return Utf16Length(commandLine) < kMaxCommandLineUnits;
}

std::string UpperHex(std::uint64_t value, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(digits, '0');
  for (std::size_t at = digits; at > 0; --at, value >>= 4)
    text[at - 1] = kDigits[value & 0xF];
  return text;
}

ExactConversion ExactConversionFor(std::uint32_t codePage) {
  constexpr std::uint32_t kErrInvalidChars = 0x00000080; // WC_ERR_INVALID_CHARS
  constexpr std::uint32_t kNoBestFitChars = 0x00000400;  // WC_NO_BEST_FIT_CHARS
  if (codePage == kCodePageUtf8)
    return {kErrInvalidChars, /*reportsDefaultCharacter=*/false};
  return {kNoBestFitChars, /*reportsDefaultCharacter=*/true};
}

} // namespace setup
