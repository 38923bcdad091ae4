/*
 * Fills placeholders in one left-to-right pass over the template. The string-returning functions
 * all end in ExpandArgs, which writes to a stack buffer of theirs; Append moves the output
 * position, and its returned count is taken off the room left.
 */
#include "messages/message_placeholders.h"

#include "errors/exception.h"
#include "messages/setup_messages.h"

#include <algorithm>
#include <cstring>

namespace setup {

namespace {

// Appends up to `room` characters of `piece` at `out`; returns how many.
std::size_t Append(char*& out, std::size_t room, std::string_view piece) noexcept {
  std::size_t n = std::min(room, piece.size());
  std::memcpy(out, piece.data(), n);
  out += n;
  return n;
}

} // namespace

void ExpandArgs(char* output, std::uint16_t limit, const char* text,
                std::span<const std::string_view> arguments) noexcept {
  char* out = output;
  *out = '\0';
  if (text == nullptr)
    return;
  std::size_t room = limit;
  const char* read = text;
  // `room` leaves out the terminating zero, so the final store fits even when the limit is used
  // up.
  while (room > 0) {
    const char* percent = std::strchr(read, '%');
    if (percent == nullptr) {
      Append(out, room, read);
      break;
    }
    if (percent != read) {
      room -= Append(out, room, {read, static_cast<std::size_t>(percent - read)});
      if (room == 0)
        break;
      read = percent;
    }
    // A "%" at the very end gives c = 0 and argument -49: it is output as is, and `read` stops on
    // the zero.
    auto c = static_cast<unsigned char>(read[1]); // the terminating zero at the text's end
    int argument = int{c} - '1';
    if (argument >= 0 && static_cast<std::size_t>(argument) < arguments.size()) {
      // With two arguments "%2" gives index 1 and is replaced, while "%3" gives 2 and stays.
      // Inserted text is not scanned again.
      room -= Append(out, room, arguments[static_cast<std::size_t>(argument)]);
      read += 2;
    } else {
      *out++ = '%';
      --room;
      read += c == '%' ? 2 : 1;
    }
  }
  *out = '\0';
}

std::string ExpandText(const char* text, std::span<const std::string_view> arguments) {
  char buffer[kMaxTextLength + 1];
  ExpandArgs(buffer, kMaxTextLength, text, arguments);
  return buffer;
}

std::string ExpandMessage(int index, std::span<const std::string_view> arguments) {
  return ExpandText(SetupMessage(index), arguments);
}

std::string ExpandMessageArg(int index, std::string_view argument) {
  std::string_view cut = argument.substr(0, kMaxTextLength);
  return ExpandMessage(index, std::span<const std::string_view>(&cut, 1));
}

} // namespace setup
