#include "messages_source.h"

#include "messages/message_format.h"
#include "messages/messages_format.h"
#include "messages/setup_messages.h"
#include "package_text.h"
#include "platform/code_page.h"
#include "platform/text_encoding.h"

#include <cstring>
#include <sstream>

namespace setup::pkgtool {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF"; // as Notepad saves UTF-8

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

// Whether `c`, read from `bytes`, is written as those bytes again.
bool WritesBack(const CodePageCharacter& c, std::string_view bytes, unsigned codePage) {
  try {
    return EncodeCodePage(Utf8Of(c.character), codePage) == bytes;
  } catch (const ECodePageError&) {
    return false;
  }
}

} // namespace

std::vector<std::optional<std::string>> ParseMessagesSource(const std::string& source,
                                                            unsigned codePage) {
  std::vector<std::optional<std::string>> texts(kMessageCount);
  std::istringstream in(source.starts_with(kUtf8Bom) ? source.substr(kUtf8Bom.size()) : source);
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
    std::optional<std::string>& text = texts[static_cast<std::size_t>(index)];
    if (text)
      throw SourceError("line " + std::to_string(lineNumber) + ": message " + number +
                        " is given twice");
    text = Unescape(line.substr(equals + 1), lineNumber, codePage);
  }
  return texts;
}

std::vector<std::string> Overlay(std::vector<std::string> base,
                                 const std::vector<std::optional<std::string>>& listed) {
  for (std::size_t i = 0; i < base.size() && i < listed.size(); ++i)
    if (listed[i])
      base[i] = *listed[i];
  return base;
}

std::string ExpandedPrompt(const std::string& prompt, const std::string& appName) {
  // The loader's own expansion, with room for any text a messages file can hold.
  std::vector<char> out(std::size_t{0xFFFF} + 1);
  std::string_view argument = appName;
  ExpandArgs(out.data(), 0xFFFF, prompt.c_str(), std::span(&argument, 1));
  return out.data();
}

std::vector<std::string> LoaderTextProblems(const std::function<std::string(int)>& text) {
  struct LoaderText {
    int number;
    const char* role;
    bool inErrorBox; // shown as an error box's text, which the loader cuts at 255 bytes
  };
  static constexpr LoaderText kLoaderTexts[] = {
      {kMsgErrorCaption, "the error box's caption", false},
      {kMsgTempFileFailed, "the error when no temporary file can be made", true},
      {kMsgEngineStartFailed, "the error when the engine cannot be started", true},
      {kMsgPromptCaption, "the prompt's caption", false},
      {kMsgSetupCorrupt, "the error for a damaged package", true},
      {kMsgStartupPrompt, "the startup prompt", false},
  };
  std::vector<std::string> problems;
  for (const LoaderText& loaderText : kLoaderTexts) {
    std::string value = text(loaderText.number);
    std::string name =
        "message " + std::to_string(loaderText.number) + " (" + loaderText.role + ")";
    if (value.empty())
      problems.push_back(name + " is empty, and the loader shows it");
    else if (loaderText.inErrorBox && value.size() > kMaxTextLength)
      problems.push_back(name + " is " + std::to_string(value.size()) +
                         " bytes; the loader shows at most 255");
    else if (loaderText.number == kMsgStartupPrompt &&
             ExpandedPrompt(value, "a") == ExpandedPrompt(value, "b"))
      problems.push_back(name + " has no %1, where the loader puts the application's name");
  }
  return problems;
}

std::string FormatMessagesSource(const std::vector<std::string>& texts, unsigned codePage) {
  std::string out = "# Messages of a setup package: N=text, N from 0 to 144, in UTF-8 (code page " +
                    std::to_string(codePage) +
                    " in the package).\n"
                    "# Escapes: \\n line break, \\\\ backslash, \\xHH any other byte.\n";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out += std::to_string(i) + "=";
    const std::string& text = texts[i];
    for (std::size_t j = 0; j < text.size();) {
      auto c = static_cast<unsigned char>(text[j]);
      std::optional<CodePageCharacter> shown = DecodeCodePageCharacter(text, j, codePage);
      // Shown only when it is written back as these bytes: a character that stands at two
      // places (as some in 932 do) is written at one of them, and the other is kept by escapes.
      if (shown && !WritesBack(*shown, std::string_view(text).substr(j, shown->size), codePage))
        shown.reset();
      if (c == '\r' && j + 1 < text.size() && text[j + 1] == '\n') {
        out += "\\n";
        j += 2;
      } else if (c == '\\') {
        out += "\\\\";
        ++j;
      } else if (c < 0x20 || c == 0x7F || !shown) {
        out += "\\x" + UpperHex(c, 2);
        ++j;
      } else {
        out += Utf8Of(shown->character); // a trail byte 0x5C is part of it, not a backslash
        j += shown->size;
      }
    }
    out += '\n';
  }
  return out;
}

std::vector<std::string> ParseMessagesBinary(const std::vector<std::uint8_t>& file) {
  std::size_t idBytes = std::min(file.size(), kMessagesIdSize);
  if (file.empty() || std::memcmp(file.data(), kMessagesId, idBytes) != 0)
    throw SourceError("not a messages file: it does not begin with the messages identifier");
  if (file.size() < kMessageTextsOffset)
    throw SourceError("damaged messages file: it is cut short (" + std::to_string(file.size()) +
                      " bytes; its header and length table alone take " +
                      std::to_string(kMessageTextsOffset) + ")");
  MessagesHeader header = MessagesHeader::Decode(file.data() + kMessagesIdSize);
  if (header.MessageCount != kMessageCount || header.NotMessagesSize != ~header.MessagesSize)
    throw SourceError("damaged messages file: its header does not match its size");
  if (header.MessagesSize > file.size())
    throw SourceError("damaged messages file: it is cut short (" + std::to_string(file.size()) +
                      " bytes; its header says " + std::to_string(header.MessagesSize) + ")");
  std::array<const char*, kMessageCount> located{};
  if (!LocateMessageTexts(file.data(), header.MessagesSize, located))
    throw SourceError("damaged messages file: a text lies past its end or has no end");
  std::vector<std::string> texts(located.begin(), located.end());
  return texts;
}

} // namespace setup::pkgtool
