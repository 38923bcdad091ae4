/*
 * Raises loader failures as Exceptions carrying a message text and failure number; an unset
 * message becomes an empty or built-in text, so no null is passed on.
 */
#include "messages/message_errors.h"

#include "errors/exception.h"
#include "messages/setup_messages.h"

namespace setup {

void MessageError(std::uint8_t index) {
  const char* text = SetupMessage(index);
  throw Exception(text != nullptr ? text : "", index);
}

void SetupCorruptError() {
  const char* text = SetupMessage(kMsgSetupCorrupt);
  throw Exception(text != nullptr ? text : kSetupCorruptText, kFailureSetupCorrupt);
}

void MessagesCorruptError() {
  throw Exception(kSetupCorruptText, kFailureSetupCorrupt);
}

} // namespace setup
