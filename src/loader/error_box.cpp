#include "loader/error_box.h"

#include "errors/exception.h"
#include "messages/setup_messages.h"

#include <algorithm>
#include <charconv>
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

std::string_view FileName(std::string_view path) {
  std::size_t nameStart = path.find_last_of("\\/");
  return path.substr(nameStart == std::string_view::npos ? 0 : nameStart + 1);
}

// "<name>: error <id>: " in `out`, which has room for a file name (255 UTF-16 units, three bytes
// each at most) and the rest; just "error <id>: " without a name.
std::string_view LinePrefix(std::string_view name, FailureId id, char (&out)[800]) {
  constexpr std::string_view kError = "error ";
  name = name.substr(0, sizeof out - 16 - kError.size());
  char* at = out;
  if (!name.empty()) {
    at = std::copy(name.begin(), name.end(), at);
    *at++ = ':';
    *at++ = ' ';
  }
  at = std::copy(kError.begin(), kError.end(), at);
  at = std::to_chars(at, at + 8, id).ptr;
  *at++ = ':';
  *at++ = ' ';
  return {out, static_cast<std::size_t>(at - out)};
}

} // namespace

void RaiseLoaderError(FailureId id, std::string_view text, std::string_view quoted) {
  char buffer[kMaxTextLength];
  std::size_t length = 0;
  auto append = [&](std::string_view part) {
    std::size_t count = std::min(part.size(), sizeof buffer - length);
    std::memcpy(buffer + length, part.data(), count);
    length += count;
  };
  append(text);
  if (!quoted.empty()) {
    append("\"");
    append(quoted);
    append("\"");
  }
  throw Exception({buffer, length}, id);
}

void ReportError(Platform& platform, FailureId id, std::string_view text,
                 std::string_view packagePath) {
  char buffer[kMaxTextLength + 2]; // the text, one full stop, the terminating zero
  std::size_t length = std::min(text.size(), kMaxTextLength);
  std::memcpy(buffer, text.data(), length);
  if (length > 0 && static_cast<unsigned char>(buffer[length - 1]) > '.')
    buffer[length++] = '.';
  buffer[length] = '\0';
  const char* caption = SetupMessage(kMsgErrorCaption);

  // The box or the event log first: the line may find a pipe nobody reads, and must not stand
  // in their way. A box that could not be shown (0) showed nothing: the log records it.
  std::string_view program = FileName(packagePath);
  if (RecordedOnly(id) || !platform.BoxesVisible() ||
      platform.MessageBox(buffer, caption, kMbOk | kMbIconError) == 0)
    platform.LogError(id, program, buffer, caption);
  char line[sizeof buffer], prefix[800];
  platform.WriteErrorLine(LinePrefix(program, id, prefix), OneLine({buffer, length}, line));
}

} // namespace setup
