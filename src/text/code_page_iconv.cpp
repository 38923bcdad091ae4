// The host's conversions: glibc's iconv, one character at a time, substituting nothing, with
// Windows' mapping taken where glibc's tables differ from it (the table test compares every byte
// and every two-byte pair with what pkgtool.exe reads under Wine).
#include "text/code_page.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <memory>

namespace setup::code_page_library {

namespace {

// One iconv conversion, closed when it goes out of scope.
class Converter {
public:
  Converter(const std::string& to, const std::string& from)
      : handle_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Ok())
      iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // The whole of `in` converted, its state flushed; nullopt when iconv refuses any of it.
  std::optional<std::string> Convert(std::string in) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    char buffer[64];
    char* input = in.data();
    std::size_t inputLeft = in.size();
    char* output = buffer;
    std::size_t outputLeft = sizeof buffer;
    if (iconv(handle_, &input, &inputLeft, &output, &outputLeft) == static_cast<std::size_t>(-1) ||
        iconv(handle_, nullptr, nullptr, &output, &outputLeft) == static_cast<std::size_t>(-1))
      return std::nullopt;
    return std::string(buffer, output);
  }

private:
  iconv_t handle_;
};

std::string Name(unsigned codePage) {
  return "CP" + std::to_string(codePage);
}

std::string Utf32(char32_t c) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(c >> (8 * i) & 0xFF);
  return bytes;
}

// The conversions of one code page, both ways, opened on first use and kept: a text is converted
// a character at a time, and opening a conversion costs far more than running it.
struct Converters {
  Converter decode, encode;
  explicit Converters(unsigned codePage)
      : decode("UTF-32LE", Name(codePage)), encode(Name(codePage), "UTF-32LE") {}
};

Converters& ConvertersOf(unsigned codePage) {
  static std::map<unsigned, std::unique_ptr<Converters>> opened;
  std::unique_ptr<Converters>& converters = opened[codePage];
  if (!converters)
    converters = std::make_unique<Converters>(codePage);
  return *converters;
}

// Where glibc's tables differ from Windows', a byte sequence of a code page and the character
// Windows reads it as and writes it with.
struct Correction {
  unsigned codePage;
  std::string_view bytes;
  char32_t character;
};
constexpr Correction kCorrections[] = {
    // HEBREW POINT HOLAM HASER FOR VAV, which glibc leaves undefined.
    {1255, "\xCA", 0x05BA},
    // Four box-drawing characters stand at two places each in 950; both read as the character,
    // and Windows writes the second place where glibc writes the first (0xA2A4 to 0xA2A7).
    {950, "\xF9\xF9", 0x2550},
    {950, "\xF9\xE9", 0x255E},
    {950, "\xF9\xEA", 0x256A},
    {950, "\xF9\xEB", 0x2561},
};

} // namespace

bool Knows(unsigned codePage) {
  Converters& converters = ConvertersOf(codePage);
  return converters.decode.Ok() && converters.encode.Ok();
}

bool IsLeadByte(std::uint8_t byte, unsigned codePage) {
  // iconv has no question for this; the ranges are the code pages' own.
  switch (codePage) {
  case 932: // Shift JIS: 0x81 to 0x9F and 0xE0 to 0xFC; 0xA1 to 0xDF are one-byte katakana
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  case 936: // GBK, Unified Hangul Code and Big5 all lead with 0x81 to 0xFE
  case 949:
  case 950:
    return byte >= 0x81 && byte <= 0xFE;
  default:
    return false;
  }
}

std::optional<std::string> Encode(char32_t c, unsigned codePage) {
  for (const Correction& correction : kCorrections)
    if (correction.codePage == codePage && correction.character == c)
      return std::string(correction.bytes);
  Converters& converters = ConvertersOf(codePage);
  if (!converters.encode.Ok())
    return std::nullopt;
  return converters.encode.Convert(Utf32(c));
}

std::optional<char32_t> Decode(std::string_view bytes, unsigned codePage) {
  for (const Correction& correction : kCorrections)
    if (correction.codePage == codePage && correction.bytes == bytes)
      return correction.character;
  Converters& converters = ConvertersOf(codePage);
  if (!converters.decode.Ok())
    return std::nullopt;
  std::optional<std::string> out = converters.decode.Convert(std::string(bytes));
  if (!out || out->size() != 4)
    return std::nullopt; // undefined, or read as more than one character
  char32_t c = 0;
  for (int i = 3; i >= 0; --i)
    c = c << 8 | static_cast<unsigned char>((*out)[static_cast<std::size_t>(i)]);
  return c;
}

} // namespace setup::code_page_library
