// The loader's own errors, raised with texts from the message table where it has one.
#pragma once

#include <cstdint>

namespace setup {

// The built-in text of the corrupt error, for the time no message can be used.
inline constexpr const char* kSetupCorruptText =
    "The setup files are corrupted. Please obtain a new copy of the program.";

// Raises an Exception with message `index` as its text and its failure ID. Only called with the
// messages loaded.
[[noreturn]] void MessageError(std::uint8_t index);
// Raises an Exception with message 110 when it is set, otherwise the built-in corrupt text; its
// failure ID is 110 either way.
[[noreturn]] void SetupCorruptError();
// Raises an Exception with the built-in corrupt text, always (failure ID 110).
[[noreturn]] void MessagesCorruptError();

} // namespace setup
