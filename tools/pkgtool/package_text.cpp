#include "package_text.h"

#include "tool_error.h"

#include <cstdio>
#include <optional>

namespace setup::pkgtool {

namespace {

std::string Hex(unsigned value, const char* format) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

} // namespace

std::string DescribeUnwritable(const std::string& text, std::size_t offset,
                               const ECodePageError& error, unsigned codePage) {
  std::size_t position = 1;
  for (std::size_t at = 0; at < offset; ++position)
    if (!NextUtf8(text, at))
      ++at;
  return UnwritableReason(text, offset, error, codePage,
                          " at character " + std::to_string(position));
}

std::string UnwritableReason(const std::string& text, std::size_t offset,
                             const ECodePageError& error, unsigned codePage,
                             const std::string& where) {
  if (!error.Character())
    return "not UTF-8" + where + " (byte " +
           Hex(static_cast<unsigned char>(text[offset]), "0x%02X") + "); save the text as UTF-8";
  char32_t c = *error.Character();
  return "the character '" + Utf8Of(c) + "' (" + CodePointName(c) + ")" + where +
         " cannot be written in code page " + std::to_string(codePage) +
         "; choose the code page of your users' Windows with --codepage or --language";
}

std::string PackageText(const std::string& utf8, unsigned codePage, const std::string& what) {
  try {
    return EncodeCodePage(utf8, codePage);
  } catch (const ECodePageError& error) {
    Fail(kUsage, what + ": " + DescribeUnwritable(utf8, error.Offset(), error, codePage));
  }
}

std::string ShownText(const std::string& bytes, unsigned codePage) {
  return DecodeCodePage(bytes, codePage, /*escapeUndefined=*/true);
}

std::string Utf8OrEscaped(const std::string& bytes) {
  auto unit = [&](std::size_t i, bool big) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(big ? a << 8 | b : b << 8 | a);
  };
  bool bomLe = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  bool bomBe = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
  if ((bomLe || bomBe) && bytes.size() % 2 == 0) {
    std::string out;
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
      char32_t c = unit(i, bomBe);
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
        char32_t low = unit(i + 2, bomBe);
        if (low >= 0xDC00 && low < 0xE000) {
          out += Utf8Of(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      out += c >= 0xD800 && c < 0xE000 ? Utf8Of(0xFFFD) : Utf8Of(c); // an unpaired surrogate
    }
    return out;
  }
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t start = at;
    if (NextUtf8(bytes, at)) {
      out.append(bytes, start, at - start);
    } else {
      out += Hex(static_cast<unsigned char>(bytes[at]), "\\x%02X");
      ++at;
    }
  }
  return out;
}

void RequireVisibleName(const std::string& name, const std::string& option) {
  // Unicode's White_Space characters that are not controls.
  auto isBlank = [](char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  };
  bool visible = false;
  std::size_t position = 1;
  for (std::size_t at = 0; at < name.size(); ++position) {
    std::optional<char32_t> c = NextUtf8(name, at);
    if (!c) {
      ++at;
      visible = true;
      continue;
    }
    if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
      Fail(kUsage, option + " holds a control character (" + CodePointName(*c) + ") at character " +
                       std::to_string(position) + "; the prompt shows the name on one line");
    }
    visible = visible || !isBlank(*c);
  }
  if (!visible)
    Fail(kUsage, option + " is only blanks; the prompt and the engine show it: name the "
                          "application");
}

unsigned CheckedCodePage(unsigned codePage) {
  if (!IsSupportedCodePage(codePage))
    Fail(kUsage, "--codepage " + std::to_string(codePage) +
                     " is not an ANSI code page of Windows that the loader can show: take 874, "
                     "1250 to 1258, 932, 936, 949 or 950");
  return codePage;
}

} // namespace setup::pkgtool
