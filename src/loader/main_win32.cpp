// The shipped program's entry point: the Windows platform handed to the main sequence.
#include "loader/main_sequence.h"
#include "messages/setup_messages.h"
#include "platform/win32/win32_platform.h"

int main() {
  std::unique_ptr<setup::Platform> platform = setup::MakeWin32Platform();
  setup::RegisterMessagesRelease();
  return setup::RunMainSequence(*platform);
}
