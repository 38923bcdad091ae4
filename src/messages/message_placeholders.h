// Filling numbered placeholders ("%1", "%2", ...) of message texts with argument texts.
//
// "%" followed by the character c is a placeholder when code(c) - code('1') selects an existing
// argument ("%1" to "%9", then ":" for the tenth, ...). Any other "%" is output as "%"; when c is
// itself "%" it is consumed too ("%%1" gives "%1"), otherwise c follows as ordinary text.
// Arguments are inserted as they are. Nothing here fails or allocates beyond the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace setup {

// Expands `text` (zero-terminated; null: unset, which gives an empty result) into `output`,
// which has room for `limit` characters and the terminating zero. Output beyond the limit is
// dropped, which may cut an argument or the text in the middle.
void ExpandArgs(char* output, std::uint16_t limit, const char* text,
                std::span<const std::string_view> arguments) noexcept;

// ExpandArgs with the limit of 255 characters.
std::string ExpandText(const char* text, std::span<const std::string_view> arguments);

// ExpandText of message `index`; an index outside the table gives an empty result.
std::string ExpandMessage(int index, std::span<const std::string_view> arguments);

// ExpandMessage with one argument, which is first cut to 255 characters.
std::string ExpandMessageArg(int index, std::string_view argument);

} // namespace setup
