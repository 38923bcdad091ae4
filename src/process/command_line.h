// The loader's command line as text: the command tail, its parameters and switches.
//
// Splitting rules: characters 1 to 32 separate parameters outside a quoted stretch; a double
// quote opens or closes a quoted stretch and is never part of a parameter (there is no escape);
// a quoted stretch joins the characters directly around it into one parameter; an empty pair of
// quotes between parameters yields nothing. Nothing here fails or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

// Whether `c` separates parameters (codes 1 to 32) outside a quoted stretch.
constexpr bool IsParameterSeparator(unsigned char c) noexcept {
  return c >= 1 && c <= 32;
}

// The command tail the system gave the loader, without its leading tabs and blanks; trailing
// ones stay. Nothing is cut: the engine gets every character the user typed.
std::string GetCommandTail(std::string_view rawTail);

// Takes the parameter that starts at or after `position` in `text` (which ends at its size or
// at a zero byte); empty when none is left. Moves `position` just past what was consumed.
std::string NextParameter(std::string_view text, std::size_t& position);

// The number of parameters in a command tail.
std::int16_t ParameterCount(std::string_view tail);

// Parameter `index` of a command tail: 0 gives `exePath`, 1 to ParameterCount() that parameter,
// any other index an empty text.
std::string Parameter(std::string_view exePath, std::string_view tail, std::int16_t index);

// True when some parameter of `tail` equals "/" followed by `name`, comparing the letters a to z
// without regard to case and every other character exactly.
bool SwitchGiven(std::string_view tail, std::string_view name);

} // namespace setup
