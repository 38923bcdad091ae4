/*
 * Forms the pieces of a failure report as plain strings, with no state between calls.
 */
#include "kit_report.h"

#include "errors/exception.h"

namespace setup::kit {

std::string_view FileNameOf(std::string_view path) {
  std::size_t nameStart = path.find_last_of("\\/");
  return path.substr(nameStart == std::string_view::npos ? 0 : nameStart + 1);
}

std::string ReportPrefix(std::string_view name, FailureId id) {
  std::string prefix;
  if (!name.empty())
    prefix.append(name).append(": ");
  return prefix.append("error ").append(std::to_string(id)).append(": ");
}

std::string BoxSentence(std::string_view text) {
  std::string sentence(text.substr(0, kMaxTextLength));
  // The cast makes bytes from 128 up count as letters where char is signed.
  if (!sentence.empty() && static_cast<unsigned char>(sentence.back()) > '.')
    sentence += '.';
  return sentence;
}

// A break adds a blank only if no break precedes it, so "a\r\n\r\nb" becomes "a b".
std::string OneLine(std::string_view text) {
  std::string line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    bool lineBreak = text[at] == '\r' || text[at] == '\n';
    if (!lineBreak)
      line += text[at];
    else if (at == 0 || (text[at - 1] != '\r' && text[at - 1] != '\n'))
      line += ' ';
  }
  return line;
}

} // namespace setup::kit
