// The one way a failure reaches the user: one error box with the exception's text.
#pragma once

#include "platform/platform.h"

#include <string_view>

namespace setup {

// Shows `text` (at most 255 characters) with a full stop added when its last character's code
// is above that of "." (a letter, a digit, "?", ":", any code above 0x7F), under message 62 as
// caption, or the system's default caption while the messages are not loaded. MB_ICONERROR and
// one OK button; the box's own failure is not reported.
void ShowErrorBox(Platform& platform, std::string_view text);

} // namespace setup
