// Every byte and every lead and trail byte pair of a code page as this build's conversions read
// and write them, one line each, so that two builds can be compared line by line:
//   "XX undefined", "XX lead" (the pairs follow), and for a character "XX[YY] U+CCCC ZZ[ZZ]":
// its bytes, what it reads as, and the bytes that character is written with ("refused" when it
// cannot be written).
#pragma once

#include "text/code_page.h"
#include "text/hex.h"
#include "text/unicode.h"

#include <string>

namespace setup::test {

inline std::string CodePageTable(unsigned codePage) {
  auto hex = [](std::string_view bytes) {
    std::string out;
    for (char byte : bytes)
      out += UpperHex(static_cast<std::uint8_t>(byte), 2);
    return out;
  };
  auto line = [&](const std::string& bytes) -> std::string {
    std::optional<CodePageCharacter> c = DecodeCodePageCharacter(bytes, 0, codePage);
    if (!c || c->size != bytes.size())
      return bytes.size() == 1 ? hex(bytes) + " undefined\n" : "";
    std::string written;
    try {
      written = hex(EncodeCodePage(Utf8Of(c->character), codePage));
    } catch (const ECodePageError&) {
      written = "refused";
    }
    return hex(bytes) + " U+" + UpperHex(c->character, c->character > 0xFFFF ? 6 : 4) + " " +
           written + "\n";
  };
  std::string table;
  for (unsigned lead = 0; lead < 256; ++lead) {
    std::string first(1, static_cast<char>(lead));
    if (!IsLeadByte(static_cast<std::uint8_t>(lead), codePage)) {
      table += line(first);
      continue;
    }
    table += hex(first) + " lead\n";
    for (unsigned trail = 0; trail < 256; ++trail)
      table += line(first + static_cast<char>(trail));
  }
  return table;
}

} // namespace setup::test
