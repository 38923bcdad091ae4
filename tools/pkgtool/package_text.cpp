#include "package_text.h"

#include "text/hex.h"
#include "text/unicode.h"
#include "tool_support.h"

namespace setup::pkgtool {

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
    return "not UTF-8" + where + " (byte 0x" +
           UpperHex(static_cast<unsigned char>(text[offset]), 2) + "); save the text as UTF-8";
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

} // namespace setup::pkgtool
