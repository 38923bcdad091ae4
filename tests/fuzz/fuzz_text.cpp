// The command-line splitter, the placeholder formatter and the Unicode conversions on arbitrary
// text.
#include "errors/exception.h"
#include "messages/message_placeholders.h"
#include "platform/command_tail.h"
#include "process/command_line.h"
#include "text/unicode.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::string tail = GetCommandTail(text);
  // One pass over the parameters (asking for each by its index would take quadratic time on
  // long tails); a quote is never part of a parameter.
  std::vector<std::string> parameters;
  std::size_t position = 0;
  for (std::string p = NextParameter(tail, position); !p.empty(); p = NextParameter(tail, position))
    parameters.push_back(std::move(p));
  for (const std::string& parameter : parameters)
    if (parameter.find('"') != std::string::npos)
      std::abort();
  // Indexing agrees with the pass at both ends (each index costs a pass of its own, so only the
  // first and the last are asked for).
  auto count = static_cast<std::int16_t>(parameters.size());
  if (ParameterCount(tail) != count || Parameter("exe", tail, 0) != "exe" ||
      !Parameter("exe", tail, -1).empty() ||
      (count > 0 && (Parameter("exe", tail, 1) != parameters.front() ||
                     Parameter("exe", tail, count) != parameters.back())))
    std::abort();
  (void)SwitchGiven(tail, "SP-");
  if (!text.ends_with(CommandTailFromCommandLine(text)))
    std::abort(); // the tail is what follows the name, unchanged

  // The formatter: the text up to its first zero, arguments from the pieces behind it.
  std::string format = text.substr(0, text.find('\0'));
  std::vector<std::string> pieces;
  for (std::size_t at = format.size() + 1; at < text.size();) {
    std::size_t end = text.find('\0', at);
    pieces.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  std::vector<std::string_view> arguments(pieces.begin(), pieces.end());
  std::uint16_t limit = size > 0 ? data[0] : 0;
  std::vector<char> output(limit + 1u + 16, '#');
  ExpandArgs(output.data(), limit, format.c_str(), arguments);
  if (std::strlen(output.data()) > limit || output[limit + 1] != '#')
    std::abort(); // wrote past its limit
  if (ExpandText(format.c_str(), arguments).size() > 255)
    std::abort();

  // WTF-8 comes back exactly from UTF-16, and the lenient reader agrees with the exact one on it;
  // anything else the lenient reader takes byte for byte.
  try {
    std::u16string units = Wtf8ToUtf16(text);
    if (Utf16ToWtf8(units) != text || Utf8OrLatin1ToUtf16(text) != units ||
        Utf16Length(text) != units.size())
      std::abort();
  } catch (const EInOutError&) {
    if (Utf8OrLatin1ToUtf16(text).size() != text.size())
      std::abort();
  }
  (void)Utf8OrEscaped(text);
  (void)Utf16ToUtf8Replacing(Utf8OrLatin1ToUtf16(text));
  return 0;
}
