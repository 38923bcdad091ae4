#include "messages_source.h"

#include "messages/message_placeholders.h"
#include "messages/messages_file_layout.h"
#include "messages/setup_messages.h"
#include "package_text.h"
#include "text/code_page.h"
#include "text/hex.h"
#include "text/unicode.h"

#include <cstring>
#include <sstream>

namespace setup::pkgtool {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF"; // as Notepad saves UTF-8

// The column an editor shows for byte `offset` of `line`: characters counted from 1 at the start
// of the line (a byte that is not UTF-8 counts as one).
std::size_t Column(std::string_view line, std::size_t offset) {
  std::size_t column = 1;
  for (std::size_t at = 0; at < offset && at < line.size(); ++column)
    if (!NextUtf8(line, at))
      ++at;
  return column;
}

SourceError At(int lineNumber, std::string_view line, std::size_t offset, const std::string& what) {
  return SourceError("line " + std::to_string(lineNumber) + ", column " +
                     std::to_string(Column(line, offset)) + ": " + what);
}

// What a text of `line` from byte `start` on is: UTF-8 converted to `codePage`, escapes resolved
// (\xHH writes its byte as it is). Errors name the column in the line.
std::string Unescape(const std::string& line, std::size_t start, int lineNumber,
                     unsigned codePage) {
  auto fail = [&](std::size_t at, const std::string& what) {
    return At(lineNumber, line, at, what);
  };
  std::string out;
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] != '\\') {
      std::size_t end = std::min(line.find('\\', i), line.size());
      try {
        out += EncodeCodePage(std::string_view(line).substr(i, end - i), codePage);
      } catch (const ECodePageError& error) {
        std::size_t at = i + error.Offset();
        throw fail(at, UnwritableReason(line, at, error, codePage, ""));
      }
      i = end - 1;
      continue;
    }
    std::size_t backslash = i;
    if (++i >= line.size())
      throw fail(backslash, "a backslash ends the line; write \\\\ for a backslash");
    switch (line[i]) {
    case 'n':
      out += "\r\n";
      break;
    case '\\':
      out += '\\';
      break;
    case 'x': {
      int high = i + 1 < line.size() ? HexDigitValue(line[i + 1]) : -1;
      int low = i + 2 < line.size() ? HexDigitValue(line[i + 2]) : -1;
      if (high < 0 || low < 0)
        throw fail(backslash, "\\x needs two hex digits");
      if (high == 0 && low == 0)
        throw fail(backslash,
                   "\\x00 cannot stand in a message: a message ends at its first zero byte");
      out += static_cast<char>(high * 16 + low);
      i += 2;
      break;
    }
    default:
      throw fail(backslash,
                 std::string("unknown escape \\") + line[i] + "; use \\n, \\\\ or \\xHH");
    }
  }
  return out;
}

// Why `source` is no UTF-8 text at all: a file of UTF-16 or UTF-32 (Notepad's "Unicode" is
// UTF-16 little-endian), told by its byte order mark or, without one, by the zero bytes that
// ASCII characters leave in it. Empty when it is none of them.
std::string WideEncoding(std::string_view source) {
  struct Form {
    std::string_view start; // with '?' for any byte but zero
    const char* name;
  };
  static constexpr Form kForms[] = {
      {std::string_view("\xFF\xFE\0\0", 4), "UTF-32 (little-endian)"},
      {std::string_view("\0\0\xFE\xFF", 4), "UTF-32 (big-endian)"},
      {"\xFF\xFE", "UTF-16 (little-endian), as Notepad's \"Unicode\" saves it"},
      {"\xFE\xFF", "UTF-16 (big-endian), as Notepad's \"Unicode big endian\" saves it"},
      {std::string_view("?\0\0\0", 4), "UTF-32 (little-endian, without a byte order mark)"},
      {std::string_view("\0\0\0?", 4), "UTF-32 (big-endian, without a byte order mark)"},
      {std::string_view("?\0?\0", 4), "UTF-16 (little-endian, without a byte order mark)"},
      {std::string_view("\0?\0?", 4), "UTF-16 (big-endian, without a byte order mark)"},
  };
  for (const Form& form : kForms) {
    bool matches = source.size() >= form.start.size();
    for (std::size_t i = 0; matches && i < form.start.size(); ++i)
      matches = form.start[i] == '?' ? source[i] != '\0' : source[i] == form.start[i];
    if (matches)
      return form.name;
  }
  return {};
}

// The FileDescription line's key: the default FileDescription of a language, "%1" standing for
// the application's name. It is UTF-8 like the rest and goes into the version information as it
// is, not in the code page.
constexpr std::string_view kFileDescriptionKey = "FileDescription=";

// Calls `line` for each line of `source` that is not empty, blank or a comment, with its number
// and the text without its line end.
template <typename LineHandler> void ForEachLine(const std::string& source, LineHandler line) {
  std::string_view text = source;
  if (text.starts_with(kUtf8Bom))
    text.remove_prefix(kUtf8Bom.size());
  else if (std::string wide = WideEncoding(text); !wide.empty())
    throw SourceError("the file is " + wide + "; save it as UTF-8");
  int lineNumber = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    std::string content(text.substr(at, end - at));
    at = end + 1;
    ++lineNumber;
    if (!content.empty() && content.back() == '\r')
      content.pop_back(); // a file saved with Windows line ends
    std::size_t first = content.find_first_not_of(" \t");
    if (first == std::string::npos || content[first] == '#')
      continue;
    line(lineNumber, content);
  }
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

std::vector<std::string> SourceBlankWarnings(const std::string& source) {
  std::vector<std::string> warnings;
  try {
    ForEachLine(source, [&](int lineNumber, const std::string& line) {
      std::size_t equals = line.find_first_not_of("0123456789");
      if (equals == 0 || equals == std::string::npos || line[equals] != '=')
        return;
      std::size_t start = equals + 1;
      std::string number = line.substr(0, equals);
      auto warn = [&](std::size_t at, const std::string& where) {
        warnings.push_back("line " + std::to_string(lineNumber) + ", column " +
                           std::to_string(Column(line, at)) + ": the text of message " + number +
                           " " + where +
                           " a blank, which the user sees as part of it; remove it, or write "
                           "\\x20 where a blank is meant");
      };
      auto blank = [](char c) { return c == ' ' || c == '\t'; };
      if (start < line.size() && blank(line[start]))
        warn(start, "begins with");
      std::size_t last = line.find_last_not_of(" \t");
      if (line.size() > start && blank(line.back()) && last != std::string::npos && last >= start)
        warn(last + 1, "ends with");
    });
  } catch (const SourceError&) {
    return {};
  }
  return warnings;
}

std::vector<std::optional<std::string>> ParseMessagesSource(const std::string& source,
                                                            unsigned codePage) {
  std::vector<std::optional<std::string>> texts(kMessageCount);
  std::vector<int> givenOn(kMessageCount);
  int descriptionOn = 0;
  ForEachLine(source, [&](int lineNumber, const std::string& line) {
    auto fail = [&](std::size_t at, const std::string& what) {
      return At(lineNumber, line, at, what);
    };
    if (std::size_t zero = line.find('\0'); zero != std::string::npos)
      throw fail(zero, "a zero byte, which no text holds; save the file as UTF-8");
    for (std::size_t at = 0; at < line.size();)
      if (!NextUtf8(line, at))
        throw fail(at, "not UTF-8 (byte 0x" + UpperHex(static_cast<unsigned char>(line[at]), 2) +
                           "); save the file as UTF-8");
    if (line.starts_with(kFileDescriptionKey)) {
      if (descriptionOn)
        throw fail(0, "FileDescription is given twice (first on line " +
                          std::to_string(descriptionOn) + ")");
      descriptionOn = lineNumber;
      return;
    }
    std::size_t digits = line.find_first_not_of("0123456789");
    if (digits == 0) {
      std::size_t equals = line.find('=');
      std::size_t blank = line.find_first_not_of(" \t");
      if (blank > 0 && blank < line.size() && line[blank] >= '0' && line[blank] <= '9')
        throw fail(0, "a blank in front of the message number; write N=text at the start of the "
                      "line");
      if (equals == 0)
        throw fail(0, "no message number in front of '='; write N=text with N from 0 to 144");
      throw fail(0, "expected N=text with N from 0 to 144; a line starts with a message number, "
                    "or with # for a comment");
    }
    std::string number = line.substr(0, digits);
    if (digits == std::string::npos)
      throw fail(line.size(),
                 "no '=' after the message number " + number + "; write " + number + "=text");
    if (line[digits] != '=') {
      std::size_t next = line.find_first_not_of(" \t", digits);
      if (line[digits] == ' ' || line[digits] == '\t')
        throw fail(digits, next != std::string::npos && line[next] == '='
                               ? "a blank between the message number and '='; write " + number +
                                     "=text (blanks after '=' are part of the text)"
                               : "a blank after the message number " + number + "; write " +
                                     number + "=text");
      std::size_t at = digits;
      std::optional<char32_t> c = NextUtf8(line, at);
      std::string shown = c ? "'" + Utf8Of(*c) + "'" : "a byte that is not UTF-8";
      throw fail(digits, shown + " in the message number; write N=text, N in digits from 0 to 144");
    }
    // Leading zeros change nothing; a number too long to read is past 144 all the same.
    std::size_t significant = number.find_first_not_of('0');
    int index = significant == std::string::npos  ? 0
                : number.size() - significant > 3 ? kMessageCount
                                                  : std::stoi(number.substr(significant));
    if (index >= kMessageCount)
      throw fail(0, "there is no message " + number + "; the numbers go from 0 to 144");
    std::optional<std::string>& text = texts[static_cast<std::size_t>(index)];
    if (text)
      throw fail(0, "message " + std::to_string(index) + " is given twice (first on line " +
                        std::to_string(givenOn[static_cast<std::size_t>(index)]) + ")");
    givenOn[static_cast<std::size_t>(index)] = lineNumber;
    text = Unescape(line, digits + 1, lineNumber, codePage);
  });
  return texts;
}

std::optional<std::string> SourceFileDescription(const std::string& source) {
  std::optional<std::string> found;
  try {
    ForEachLine(source, [&](int, const std::string& line) {
      if (line.starts_with(kFileDescriptionKey))
        found = line.substr(kFileDescriptionKey.size());
    });
  } catch (const SourceError&) {
    return std::nullopt; // ParseMessagesSource reports it
  }
  return found;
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

namespace {

struct LoaderText {
  int number;
  const char* role;
  bool inErrorBox; // shown as an error box's text, which the loader cuts at 255 bytes
};
constexpr LoaderText kLoaderTexts[] = {
    {kMsgErrorCaption, "the error box's caption", false},
    {kMsgTempFileFailed, "the error when no temporary file can be made", true},
    {kMsgEngineStartFailed, "the error when the engine cannot be started", true},
    {kMsgPromptCaption, "the prompt's caption", false},
    {kMsgSetupCorrupt, "the error for a damaged package", true},
    {kMsgStartupPrompt, "the startup prompt", false},
};

// The first placeholder of `text` that the loader leaves as written: in the prompt, one the
// expansion with the one name does not take ("%%" is a percent sign there); in any other text,
// every "%1" to "%9", since those texts are shown without expansion.
std::optional<std::string> UnfilledPlaceholder(const std::string& text, bool prompt) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%')
      continue;
    char c = text[i + 1];
    if (prompt && (c == '%' || c == '1')) {
      ++i;
      continue;
    }
    if (c >= '1' && c <= '9')
      return text.substr(i, 2);
  }
  return std::nullopt;
}

} // namespace

std::vector<std::string>
LoaderTextWarnings(const std::function<std::string(int)>& text,
                   const std::function<std::string(const std::string&)>& shown) {
  std::vector<std::string> warnings;
  for (const LoaderText& loaderText : kLoaderTexts) {
    std::string value = text(loaderText.number);
    bool prompt = loaderText.number == kMsgStartupPrompt;
    std::optional<std::string> placeholder = UnfilledPlaceholder(value, prompt);
    if (!placeholder)
      continue;
    warnings.push_back("message " + std::to_string(loaderText.number) + " (" + loaderText.role +
                       ") holds " + *placeholder +
                       (prompt ? ", but the loader fills in only %1 (the application's name)"
                               : ", but the loader fills in a name only in message 113") +
                       ", so the user sees " + *placeholder + " as it stands: \"" + shown(value) +
                       "\"");
  }
  return warnings;
}

std::vector<std::string> LoaderTextProblems(const std::function<std::string(int)>& text) {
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
