#include "messages_source.h"

#include "messages/messages_format.h"
#include "package_text.h"
#include "platform/code_page.h"
#include "platform/text_encoding.h"

#include <cstring>
#include <sstream>

namespace setup::pkgtool {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The text of one line: UTF-8 converted to `codePage`, escapes resolved (\xHH writes its byte
// as it is).
std::string Unescape(const std::string& text, int lineNumber, unsigned codePage) {
  auto fail = [lineNumber](const std::string& what) {
    return SourceError("line " + std::to_string(lineNumber) + ": " + what);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      std::size_t end = std::min(text.find('\\', i), text.size());
      try {
        out += EncodeCodePage(std::string_view(text).substr(i, end - i), codePage);
      } catch (const ECodePageError& error) {
        throw fail(DescribeUnwritable(text, i + error.Offset(), error, codePage));
      }
      i = end - 1;
      continue;
    }
    if (++i >= text.size())
      throw fail("a backslash ends the line; write \\\\ for a backslash");
    switch (text[i]) {
    case 'n':
      out += "\r\n";
      break;
    case '\\':
      out += '\\';
      break;
    case 'x': {
      int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
      if (high < 0 || low < 0)
        throw fail("\\x needs two hex digits");
      if (high == 0 && low == 0)
        throw fail("\\x00 cannot stand in a message: a message ends at its first zero byte");
      out += static_cast<char>(high * 16 + low);
      i += 2;
      break;
    }
    default:
      throw fail(std::string("unknown escape \\") + text[i] + "; use \\n, \\\\ or \\xHH");
    }
  }
  return out;
}

} // namespace

std::vector<std::string> ParseMessagesSource(const std::string& source, unsigned codePage) {
  std::vector<std::string> texts(kMessageCount);
  std::vector<bool> seen(kMessageCount, false);
  std::istringstream in(source);
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r')
      line.pop_back(); // a file saved with Windows line ends
    if (line.empty() || line[0] == '#')
      continue;
    std::size_t equals = line.find('=');
    std::string number = line.substr(0, equals);
    bool digits = !number.empty() && number.size() <= 3 &&
                  number.find_first_not_of("0123456789") == std::string::npos;
    int index = digits ? std::stoi(number) : -1;
    if (equals == std::string::npos || index < 0 || index >= kMessageCount)
      throw SourceError("line " + std::to_string(lineNumber) +
                        ": expected N=text with N from 0 to 144");
    if (seen[static_cast<std::size_t>(index)])
      throw SourceError("line " + std::to_string(lineNumber) + ": message " + number +
                        " is given twice");
    seen[static_cast<std::size_t>(index)] = true;
    texts[static_cast<std::size_t>(index)] =
        Unescape(line.substr(equals + 1), lineNumber, codePage);
  }
  return texts;
}

std::string FormatMessagesSource(const std::vector<std::string>& texts, unsigned codePage) {
  std::string out = "# Messages of a setup package: N=text, N from 0 to 144, in UTF-8 (code page " +
                    std::to_string(codePage) +
                    " in the package).\n"
                    "# Escapes: \\n line break, \\\\ backslash, \\xHH any other byte.\n";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out += std::to_string(i) + "=";
    const std::string& text = texts[i];
    for (std::size_t j = 0; j < text.size(); ++j) {
      auto c = static_cast<unsigned char>(text[j]);
      if (c == '\r' && j + 1 < text.size() && text[j + 1] == '\n') {
        out += "\\n";
        ++j;
      } else if (c == '\\') {
        out += "\\\\";
      } else if (std::optional<char32_t> shown = DecodeCodePageByte(c, codePage);
                 c < 0x20 || c == 0x7F || !shown) {
        out += "\\x" + UpperHex(c, 2);
      } else {
        out += Utf8Of(*shown);
      }
    }
    out += '\n';
  }
  return out;
}

std::vector<std::string> ParseMessagesBinary(const std::vector<std::uint8_t>& file) {
  if (file.size() < kMessageTextsOffset ||
      std::memcmp(file.data(), kMessagesId, kMessagesIdSize) != 0)
    throw SourceError("not a messages file: it does not begin with the messages identifier");
  MessagesHeader header = MessagesHeader::Decode(file.data() + kMessagesIdSize);
  if (header.MessageCount != kMessageCount || header.NotMessagesSize != ~header.MessagesSize ||
      header.MessagesSize > file.size())
    throw SourceError("damaged messages file: its header does not match its size");
  std::array<const char*, kMessageCount> located{};
  if (!LocateMessageTexts(file.data(), header.MessagesSize, located))
    throw SourceError("damaged messages file: a text lies past its end or has no end");
  std::vector<std::string> texts(located.begin(), located.end());
  return texts;
}

} // namespace setup::pkgtool
