#include "loader/error_box.h"

#include "errors/exception.h"
#include "messages/setup_messages.h"

#include <algorithm>
#include <cstring>

namespace setup {

namespace {

bool IsLineBreak(char c) {
  return c == '\r' || c == '\n';
}

// `text` on one line, each run of line breaks (a message's CR LF) one blank, in `line`, which
// has room for the text.
std::string_view OneLine(std::string_view text, char* line) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!IsLineBreak(text[at]))
      line[length++] = text[at];
    else if (at == 0 || !IsLineBreak(text[at - 1]))
      line[length++] = ' ';
  }
  return {line, length};
}

} // namespace

void ShowErrorBox(Platform& platform, std::string_view text) {
  char buffer[kMaxTextLength + 2]; // the text, one full stop, the terminating zero
  std::size_t length = std::min(text.size(), kMaxTextLength);
  std::memcpy(buffer, text.data(), length);
  if (length > 0 && static_cast<unsigned char>(buffer[length - 1]) > '.')
    buffer[length++] = '.';
  buffer[length] = '\0';
  const char* caption = SetupMessage(kMsgErrorCaption);

  // Before the box, which waits for the user: a script reads the line at once.
  char line[sizeof buffer];
  platform.WriteErrorLine(OneLine({buffer, length}, line));
  if (platform.BoxesVisible())
    platform.MessageBox(buffer, caption, kMbOk | kMbIconError);
  else
    platform.LogError(buffer, caption);
}

} // namespace setup
