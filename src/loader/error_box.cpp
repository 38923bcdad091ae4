#include "loader/error_box.h"

#include "errors/exception.h"
#include "messages/setup_messages.h"

#include <algorithm>
#include <cstring>

namespace setup {

void ShowErrorBox(Platform& platform, std::string_view text) {
  char buffer[kMaxTextLength + 2]; // the text, one full stop, the terminating zero
  std::size_t length = std::min(text.size(), kMaxTextLength);
  std::memcpy(buffer, text.data(), length);
  if (length > 0 && static_cast<unsigned char>(buffer[length - 1]) > '.')
    buffer[length++] = '.';
  buffer[length] = '\0';
  platform.MessageBox(buffer, SetupMessage(kMsgErrorCaption), kMbOk | kMbIconError);
}

} // namespace setup
