/*
 * Converts text between the packager's UTF-8 and a package's single code page, and turns what
 * cannot be converted into a usage error. PackageText encodes and, when that throws, passes the
 * error's byte offset through DescribeUnwritable and UnwritableReason to word the failure.
 * ShownText goes the other way, for display. RequireVisibleName and CheckedCodePage reject
 * unusable input.
 */
#include "package_text.h"

#include "text/hex.h"
#include "text/unicode.h"
#include "tool_error.h"

#include <optional>

namespace setup::pkgtool {

std::string DescribeUnwritable(const std::string& text, std::size_t offset,
                               const ECodePageError& error, unsigned codePage) {
  std::size_t position = 1;
  // The offset is in bytes, the message counts characters. In "aé€" the euro sign starts at byte
  // 3: one step passes a, one the two bytes of é, so the position ends at 3. A byte that is not
  // UTF-8 counts as one character and is stepped over by hand, or the loop would not end.
  for (std::size_t at = 0; at < offset; ++position)
    if (!NextUtf8(text, at))
      ++at;
  return UnwritableReason(text, offset, error, codePage,
                          " at character " + std::to_string(position));
}

std::string UnwritableReason(const std::string& text, std::size_t offset,
                             const ECodePageError& error, unsigned codePage,
                             const std::string& where) {
  // An error without a character means the input itself was not UTF-8, so the byte at the offset
  // is named instead.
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
    // A malformed byte counts as visible, so the name gets past the blank check and PackageText
    // can report that byte.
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
  // An empty name ends here too, since the loop never ran.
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
