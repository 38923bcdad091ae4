// The host's conversions: glibc's iconv, one character at a time, substituting nothing.
#include "platform/code_page.h"

#include <cerrno>
#include <iconv.h>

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

} // namespace

bool Knows(unsigned codePage) {
  return Converter("UTF-32LE", Name(codePage)).Ok();
}

std::optional<std::string> Encode(char32_t c, unsigned codePage) {
  Converter converter(Name(codePage), "UTF-32LE");
  if (!converter.Ok())
    return std::nullopt;
  return converter.Convert(Utf32(c));
}

std::optional<char32_t> Decode(std::uint8_t byte, unsigned codePage) {
  Converter converter("UTF-32LE", Name(codePage));
  if (!converter.Ok())
    return std::nullopt;
  std::optional<std::string> out = converter.Convert(std::string(1, static_cast<char>(byte)));
  if (!out || out->size() != 4)
    return std::nullopt; // undefined, or read as more than one character
  char32_t c = 0;
  for (int i = 3; i >= 0; --i)
    c = c << 8 | static_cast<unsigned char>((*out)[static_cast<std::size_t>(i)]);
  return c;
}

} // namespace setup::code_page_library
